#pragma once

#include "store/sqlite.h"

#include <QByteArray>
#include <QString>
#include <optional>

// Stored mail written with plain SQL: unrouted, with every column as given. For tests and benchmarks that
// need mail in a state save_mail would not leave it in (read, in a chosen folder, with NULL texts, dated
// by hand) or a great many rows fast.
namespace test_support {

// One received_mails row; the defaults make a valid row of account 1. Every member has an initialiser, so
// that a designated initialiser may name only the columns that matter.
struct MailFields
{
    qint64 account_id = 1;
    QString uid = {}; // empty: one of its own, unique in the process
    QString sender_address = QStringLiteral("a@example.jp");
    std::optional<QString> sender_name = std::nullopt;
    std::optional<QString> subject = std::nullopt;
    QString received_at = QStringLiteral("2024-01-01T00:00:00+09:00");
    std::optional<QString> body = std::nullopt;
    bool has_attachments = false;
    QByteArray raw_bytes = {}; // null: NULL
    bool is_read = false;
    std::optional<qint64> folder_id = std::nullopt;
    QString created_at = QStringLiteral("2024-01-01T00:00:00");
};

// Writes mails through one prepared statement on `db`, inside whatever transaction the caller holds
// there. Throws store::StoreError as the statement does (a duplicate (account_id, uid), say).
class MailInserter
{
public:
    explicit MailInserter(store::Connection& db);
    MailInserter(const MailInserter&) = delete;
    MailInserter& operator=(const MailInserter&) = delete;

    // The new row's id.
    qint64 insert(const MailFields& mail);

private:
    store::Connection& m_db;
    store::Statement m_insert;
};

// One mail on this thread's store connection; the new row's id.
qint64 insert_mail(const MailFields& mail);

} // namespace test_support
