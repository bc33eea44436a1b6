#pragma once

#include "store/account_folders.h"
#include "timestamp/timestamp.h"

#include <QByteArray>
#include <QString>
#include <optional>
#include <vector>

// Storing the mail of a fetch in batches: one write transaction per batch instead of one per mail.
namespace store {

// One fetched mail as save_mail takes it.
struct NewMail
{
    quint64 uid = 0;
    QString sender_address;
    QString sender_name;
    std::optional<QString> subject;
    timestamp::Timestamp received_at;
    std::optional<QString> body;
    bool has_attachments = false;
    QByteArray raw_bytes;
    QString message_id; // empty: none
};

// Stores the mails of one account, their UIDs given under `uid_validity` (0: not known), in one IMMEDIATE
// transaction, each routed as save_mail routes it (the
// whitelist, folders and rules are read once, inside the transaction, and every mail decided from
// them). All or nothing: a failure, a crash or a killed process leaves none of the batch stored. A UID
// stored already for the account under that UIDVALIDITY (by an earlier or a racing run, or twice in the
// batch) is skipped;
// nothing is stored for an account deleted meanwhile. Returns the number of mails newly stored. Runs on
// the fetch thread; throws StoreError.
// `mailbox` is the server folder the mails were found in; their UIDs are that folder's.
int save_mails(qint64 account_id, const std::vector<NewMail>& mails, qint64 uid_validity = 0,
               const QString& mailbox = INBOX_MAILBOX);

namespace detail {

// While one is alive on a thread, save_mails there leaves the search index to its insert trigger, one
// row at a time, as it did before a batch indexed itself: the baseline a benchmark measures against.
class IndexEachRow
{
public:
    IndexEachRow();
    ~IndexEachRow();
    IndexEachRow(const IndexEachRow&) = delete;
    IndexEachRow& operator=(const IndexEachRow&) = delete;

private:
    bool m_previous;
};

} // namespace detail

} // namespace store
