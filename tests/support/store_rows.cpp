/*
 * Writes rows straight into the store's tables on this thread's connection and reads single values
 * back, so a test can set up and check state without the store's own operations. Apart from that,
 * it keeps a table shared by the whole process that turns readable message names into numeric UIDs
 * and back.
 */
#include "support/store_rows.h"

#include "store/schema.h"
#include "store/store_error.h"

#include <QMutex>
#include <QStringList>
#include <algorithm>

namespace test_support {

namespace {

// IMAP UIDs are 32-bit, so numbers from here up cannot clash with one a server could give.
constexpr quint64 FIRST_NAMED_UID = quint64(1) << 32;

QMutex& names_lock()
{
    // A static inside the function is built on first use, so these helpers also work while other
    // static objects are being initialised.
    static QMutex lock;
    return lock;
}

QStringList& uid_names()
{
    // A name's position is its number, so entries are only appended; removing or sorting them
    // would change UIDs already handed out.
    static QStringList names;
    return names;
}

bool is_decimal(const QString& text)
{
    // Only ASCII digits count, and an empty text is treated as a name.
    return !text.isEmpty() &&
           std::all_of(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

} // namespace

// Decimal text is its own UID: "42" gives 42. Another name is added on first use and keeps its
// number: the first gives 4294967296, the second 4294967297. Search and append happen under one
// lock, so two threads cannot enter the same name twice.
quint64 uid_for(const QString& name)
{
    if (is_decimal(name))
        return name.toULongLong();
    const QMutexLocker locker(&names_lock());
    QStringList& names = uid_names();
    qsizetype index = names.indexOf(name);
    if (index < 0) {
        names.push_back(name);
        index = names.size() - 1;
    }
    return FIRST_NAMED_UID + static_cast<quint64>(index);
}

QString uid_name(quint64 uid)
{
    if (uid < FIRST_NAMED_UID)
        return QString::number(uid);
    const QMutexLocker locker(&names_lock());
    // A number that was never handed out gives an empty string, since value() does not fail on an
    // index past the end.
    return uid_names().value(static_cast<qsizetype>(uid - FIRST_NAMED_UID));
}

qint64 insert_account(const QString& email, const QString& color, int check_interval)
{
    store::Connection& db = store::get_connection();
    store::Statement insert(
        db, "INSERT INTO mail_accounts (email, password, imap_host, color, check_interval, created_at)"
            " VALUES (?1, '__keyring__', 'imap.example.com', ?2, ?3, '2024-01-01T00:00:00')");
    insert.bind(1, email);
    insert.bind(2, color);
    insert.bind(3, check_interval);
    insert.run();
    return db.last_insert_rowid();
}

qint64 insert_folder(const QString& name, std::optional<qint64> parent_id, int sort_order, bool is_muted)
{
    store::Connection& db = store::get_connection();
    store::Statement insert(db, "INSERT INTO folders (name, parent_id, sort_order, is_muted, created_at)"
                                " VALUES (?1, ?2, ?3, ?4, '2024-01-01T00:00:00')");
    insert.bind(1, name);
    insert.bind(2, parent_id);
    insert.bind(3, sort_order);
    insert.bind(4, is_muted);
    insert.run();
    return db.last_insert_rowid();
}

qint64 insert_whitelist(const QString& address, const std::optional<QString>& display_name,
                        std::optional<qint64> folder_id)
{
    store::Connection& db = store::get_connection();
    store::Statement insert(db, "INSERT INTO whitelist (address, display_name, created_at)"
                                " VALUES (?1, ?2, '2024-01-01T00:00:00')");
    insert.bind(1, address);
    insert.bind(2, display_name);
    insert.run();
    // Read before the folder assignment, whose own insert could change the connection's last row
    // id.
    const qint64 id = db.last_insert_rowid();
    if (folder_id) {
        store::Statement assign(db,
                                "INSERT INTO whitelist_folders (whitelist_id, folder_id) VALUES (?1, ?2)");
        assign.bind(1, id);
        assign.bind(2, *folder_id);
        assign.run();
    }
    return id;
}

qint64 insert_rule(qint64 subfolder_id, const QString& keyword, const QString& match_field)
{
    store::Connection& db = store::get_connection();
    store::Statement insert(
        db, "INSERT INTO folder_keywords (subfolder_id, keyword, match_field) VALUES (?1, ?2, ?3)");
    insert.bind(1, subfolder_id);
    insert.bind(2, keyword);
    insert.bind(3, match_field);
    insert.run();
    return db.last_insert_rowid();
}

std::optional<qint64> folder_of_mail(qint64 mail_id)
{
    store::Connection& db = store::get_connection();
    store::Statement query(db, "SELECT folder_id FROM received_mails WHERE id = ?1");
    query.bind(1, mail_id);
    // A missing mail throws, so an empty result can only mean that the mail exists and is in no
    // folder.
    if (!query.step())
        throw store::StoreError(QStringLiteral("no mail %1").arg(mail_id));
    return query.optional_int64(0);
}

// Returns the first column of the first row and ignores further rows. No parameters are bound, so
// values have to stand in the SQL text.
qint64 scalar(const char* sql)
{
    store::Connection& db = store::get_connection();
    store::Statement query(db, sql);
    if (!query.step())
        throw store::StoreError(QStringLiteral("no row: %1").arg(QString::fromUtf8(sql)));
    return query.int64(0);
}

} // namespace test_support
