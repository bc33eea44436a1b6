/*
 * Copies whitelist, pending and screened rows out of the database and later writes them back to
 * undo a permit or dismissal. Taking a snapshot normalises the scope's entries, gathers the rows
 * of each and adds the pending records asked for by id; restoring replays the entries first and
 * those single records last. Both directions choose senders with entry_permits, so the rows
 * cleared on restore follow the same rule as the rows saved. The snapshot is plain data and holds
 * no connection or statement.
 */
#include "store/sender_snapshot.h"

#include "store/schema.h"
#include "store/sender_entry.h"
#include "store/sender_filter.h"
#include "store/sqlite.h"
#include "store/store_reads.h"
#include "store/text.h"

#include <QSet>

namespace store {

namespace {

using detail::EntryRows;
using detail::MessageIdRow;
using detail::PendingRow;
using detail::ScreenedUidRow;
using detail::WhitelistRow;

// Shared by the full scan and the lookup by id, which appends its own WHERE. read_pending_row
// depends on this column order.
const char* const PENDING_COLUMNS = "SELECT id, account_id, sender_address, sender_name, latest_subject,"
                                    " latest_at, mail_count, dismissed FROM pending_senders";

PendingRow read_pending_row(const Statement& row)
{
    return {row.int64(0),         row.int64(1), row.text(2),  row.optional_text(3),
            row.optional_text(4), row.text(5),  row.int64(6), row.int64(7)};
}

// find_same_entry first settles which row names the same senders, then that row is read with its
// folder. The saved address is the stored spelling, which may differ from `entry` in letter case.
std::optional<WhitelistRow> read_whitelist_row(Connection& db, const QString& entry)
{
    const std::optional<qint64> id = detail::find_same_entry(db, entry);
    if (!id)
        return std::nullopt;
    Statement query(db, "SELECT w.id, w.address, w.display_name, w.created_at, wf.folder_id FROM whitelist w"
                        " LEFT JOIN whitelist_folders wf ON wf.whitelist_id = w.id WHERE w.id = ?1");
    query.bind(1, *id);
    if (!query.step())
        return std::nullopt;
    return WhitelistRow{query.int64(0), query.text(1), query.optional_text(2), query.text(3),
                        query.optional_int64(4)};
}

// Each table is scanned whole and filtered here, because the rule of entry_permits (Unicode
// folding, subdomains) is not expressed in the SQL. Column 2 is the sender address in all three
// queries, and the filter relies on that.
EntryRows read_entry_rows(Connection& db, const QString& entry)
{
    EntryRows rows;
    rows.entry = entry;
    rows.whitelist = read_whitelist_row(db, entry);
    {
        Statement query(db, PENDING_COLUMNS);
        while (query.step()) {
            if (entry_permits(query.text(2), entry))
                rows.pending.push_back(read_pending_row(query));
        }
    }
    {
        Statement query(
            db,
            "SELECT account_id, uid, sender_address, uid_validity, screened_at, mailbox FROM screened_uids");
        while (query.step()) {
            if (entry_permits(query.text(2), entry))
                rows.screened_uids.push_back({query.int64(0), query.text(1), query.text(2), query.int64(3),
                                              query.text(4), query.text(5)});
        }
    }
    Statement query(db,
                    "SELECT account_id, message_id, sender_address, screened_at FROM screened_message_ids");
    while (query.step()) {
        if (entry_permits(query.text(2), entry))
            rows.message_ids.push_back({query.int64(0), query.text(1), query.text(2), query.text(3)});
    }
    return rows;
}

// Connections run with foreign keys off, so SQLite would not refuse a row whose account is gone.
// Restoring checks saved rows against this set instead, read once for the whole restore.
QSet<qint64> account_ids(Connection& db)
{
    QSet<qint64> ids;
    Statement query(db, "SELECT id FROM mail_accounts");
    while (query.step())
        ids.insert(query.int64(0));
    return ids;
}

bool folder_exists(Connection& db, qint64 folder_id)
{
    Statement query(db, "SELECT 1 FROM folders WHERE id = ?1");
    query.bind(1, folder_id);
    return query.step();
}

// With foreign keys off no cascade runs, so the folder assignment has to be deleted explicitly
// along with its entry.
void delete_whitelist_row(Connection& db, qint64 id)
{
    for (const char* sql :
         {"DELETE FROM whitelist_folders WHERE whitelist_id = ?1", "DELETE FROM whitelist WHERE id = ?1"}) {
        Statement remove(db, sql);
        remove.bind(1, id);
        remove.run();
    }
}

// Worked cases: nothing saved and current id 9 deletes 9; saved id 4 and current id 9 deletes 9
// and inserts 4 again; saved id 4 and current id 4 keeps the row and rewrites its columns.
void restore_whitelist(Connection& db, const QString& entry, const std::optional<WhitelistRow>& row)
{
    const std::optional<qint64> current = detail::find_same_entry(db, entry);
    // This must precede the upsert, which resolves a clash of ids only. A row for the same senders
    // under another id would otherwise remain beside the restored one or collide with it.
    if (current && (!row || *current != row->id))
        delete_whitelist_row(db, *current);
    if (!row)
        return;
    Statement upsert(db,
                     "INSERT INTO whitelist (id, address, display_name, created_at) VALUES (?1, ?2, ?3, ?4)"
                     " ON CONFLICT(id) DO UPDATE SET address = excluded.address,"
                     " display_name = excluded.display_name, created_at = excluded.created_at");
    upsert.bind(1, row->id);
    upsert.bind(2, row->address);
    upsert.bind(3, row->display_name);
    upsert.bind(4, row->created_at);
    upsert.run();
    // Removes a folder given since the snapshot, so that an entry saved without a folder ends up
    // without one again.
    Statement unassign(db, "DELETE FROM whitelist_folders WHERE whitelist_id = ?1");
    unassign.bind(1, row->id);
    unassign.run();
    // The folder is looked up because an assignment to a deleted one would be accepted silently
    // while foreign keys are off.
    if (!row->folder_id || !folder_exists(db, *row->folder_id))
        return;
    Statement assign(db, "INSERT INTO whitelist_folders (whitelist_id, folder_id) VALUES (?1, ?2)");
    assign.bind(1, row->id);
    assign.bind(2, *row->folder_id);
    assign.run();
}

// Writes the record back under its own id; a record that took its place (the same sender under the same
// account) goes.
void write_pending_row(Connection& db, const PendingRow& row)
{
    Statement insert(db,
                     "INSERT OR REPLACE INTO pending_senders (id, account_id, sender_address, sender_name,"
                     " latest_subject, latest_at, mail_count, dismissed)"
                     " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
    insert.bind(1, row.id);
    insert.bind(2, row.account_id);
    insert.bind(3, row.sender_address);
    insert.bind(4, row.sender_name);
    insert.bind(5, row.latest_subject);
    insert.bind(6, row.latest_at);
    insert.bind(7, row.mail_count);
    insert.bind(8, row.dismissed);
    insert.run();
}

// The present rows of the permitted senders are cleared before the saved ones are written. In the
// other order the deletion would take the restored rows as well.
void restore_entry(Connection& db, const EntryRows& rows, const QSet<qint64>& accounts)
{
    restore_whitelist(db, rows.entry, rows.whitelist);
    // Uses the normalised text of the scope rather than the saved whitelist row, which is absent
    // when the permit created the entry.
    const auto permitted = [&rows](const QString& sender) { return entry_permits(sender, rows.entry); };
    for (const char* table : {"pending_senders", "screened_uids", "screened_message_ids"})
        detail::delete_rows_of_senders(db, table, permitted);
    for (const PendingRow& row : rows.pending) {
        if (accounts.contains(row.account_id))
            write_pending_row(db, row);
    }
    Statement uid(db, "INSERT OR REPLACE INTO screened_uids (account_id, uid, sender_address, uid_validity,"
                      " screened_at, mailbox) VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
    for (const ScreenedUidRow& row : rows.screened_uids) {
        if (!accounts.contains(row.account_id))
            continue;
        uid.bind(1, row.account_id);
        uid.bind(2, row.uid);
        uid.bind(3, row.sender_address);
        uid.bind(4, row.uid_validity);
        uid.bind(5, row.screened_at);
        uid.bind(6, row.mailbox);
        uid.run();
        // The same prepared statement serves every row; SQLite refuses new bindings on a statement
        // that has been stepped until it is reset.
        uid.reset();
    }
    Statement message_id(db, "INSERT OR REPLACE INTO screened_message_ids (account_id, message_id,"
                             " sender_address, screened_at) VALUES (?1, ?2, ?3, ?4)");
    for (const MessageIdRow& row : rows.message_ids) {
        if (!accounts.contains(row.account_id))
            continue;
        message_id.bind(1, row.account_id);
        message_id.bind(2, row.message_id);
        message_id.bind(3, row.sender_address);
        message_id.bind(4, row.screened_at);
        message_id.run();
        message_id.reset();
    }
}

} // namespace

SenderSnapshot take_sender_snapshot(const SnapshotScope& scope)
{
    Connection& db = get_connection();
    Transaction tx(db); // one read snapshot of every table
    SenderSnapshot snapshot;
    QSet<QString> seen;
    for (const QString& text : scope.entries) {
        const QString entry = normalized_input(text);
        // Entries that differ only in letter case permit the same senders, so "@Example.jp" after
        // "@example.jp" would save the same rows twice.
        if (entry.isEmpty() || seen.contains(folded(entry)))
            continue;
        seen.insert(folded(entry));
        snapshot.entries.push_back(read_entry_rows(db, entry));
    }
    // The joined text is a temporary that dies once the constructor returns. That is long enough,
    // because SQLite keeps its own copy of the SQL when preparing.
    Statement query(db, (QByteArray(PENDING_COLUMNS) + " WHERE id = ?1").constData());
    for (qint64 id : scope.pending_ids) {
        query.bind(1, id);
        // An id without a record adds nothing, so `records` may be shorter than the list of ids.
        if (query.step())
            snapshot.records.push_back(read_pending_row(query));
        query.reset();
    }
    tx.commit();
    return snapshot;
}

void restore_sender_snapshot(const SenderSnapshot& snapshot)
{
    Connection& db = get_connection();
    // Taking the write lock at once keeps other connections from changing accounts, folders or
    // entries between the checks and the writes. If anything below throws, the destructor of `tx`
    // rolls all of it back.
    Transaction tx(db, Transaction::Mode::Immediate);
    const QSet<qint64> accounts = account_ids(db);
    for (const EntryRows& rows : snapshot.entries)
        restore_entry(db, rows, accounts);
    for (const PendingRow& row : snapshot.records) {
        // The delete does not depend on the account: when that is gone, the record is removed and
        // not written again.
        Statement remove(db, "DELETE FROM pending_senders WHERE id = ?1");
        remove.bind(1, row.id);
        remove.run();
        if (accounts.contains(row.account_id))
            write_pending_row(db, row);
    }
    tx.commit();
}

} // namespace store
