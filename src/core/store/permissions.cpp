/*
 * Keeps the permitted senders and subject keywords in the database, together with the records of
 * senders still waiting for a decision. A refused sender enters through upsert_pending_sender, is
 * listed or dismissed, and leaves once an entry or keyword admits it. Adding an entry therefore
 * also clears the pending records it covers and makes the fetch forget their screened mail, all in
 * one write transaction. Checks that decide a write run inside an IMMEDIATE transaction, so no
 * other writer can slip in between check and write. The helpers taking a Connection rely on their
 * caller for that transaction and for its commit.
 */
#include "store/permissions.h"

#include "store/csv.h"
#include "store/folders.h"
#include "store/schema.h"
#include "store/screened_uids.h"
#include "store/sender_entry.h"
#include "store/sender_filter.h"
#include "store/sqlite.h"
#include "store/store_error.h"
#include "store/store_reads.h"
#include "store/text.h"

#include <QStringList>

namespace store {

// The first mail inserts a record with count 1, and each later one adds 1 and replaces name,
// subject and date: three mails give mail_count 3 with the third one's subject. The final WHERE
// belongs to the DO UPDATE, so a dismissed record is left entirely as it was, count included.
const char* const detail::UPSERT_PENDING =
    "INSERT INTO pending_senders"
    " (account_id, sender_address, sender_name, latest_subject, latest_at, mail_count, dismissed)"
    " VALUES (?1, ?2, ?3, ?4, ?5, 1, 0)"
    " ON CONFLICT(account_id, sender_address) DO UPDATE SET"
    " sender_name = excluded.sender_name, latest_subject = excluded.latest_subject,"
    " latest_at = excluded.latest_at, mail_count = mail_count + 1"
    " WHERE dismissed = 0";

// Works in two passes: the predicate picks the rows in C++, where address rules SQL cannot express
// are available, then they are deleted by rowid. `table` is pasted into the SQL, since a table
// name cannot be a bound parameter, so it must be a constant of the code and name a table with a
// sender_address column.
void detail::delete_rows_of_senders(Connection& db, const char* table,
                                    const std::function<bool(const QString& sender_address)>& matches)
{
    // The rowids are collected first and the SELECT ends with the block, so no row is deleted from
    // a table that is still being read.
    std::vector<qint64> rows;
    {
        const QByteArray select = QByteArray("SELECT rowid, sender_address FROM ") + table;
        Statement query(db, select.constData());
        while (query.step()) {
            if (matches(query.text(1)))
                rows.push_back(query.int64(0));
        }
    }
    const QByteArray remove_sql = QByteArray("DELETE FROM ") + table + " WHERE rowid = ?1";
    Statement remove(db, remove_sql.constData());
    for (qint64 row : rows) {
        remove.bind(1, row);
        remove.run();
        remove.reset();
    }
}

// The same two passes as delete_rows_of_senders, for decisions that also need the latest subject
// and the dismissed flag. The predicate receives them in the order address, subject, dismissed.
void detail::delete_pending_where(Connection& db,
                                  const std::function<bool(const QString&, const QString&, bool)>& matches)
{
    std::vector<qint64> rows;
    {
        Statement query(db, "SELECT id, sender_address, latest_subject, dismissed FROM pending_senders");
        while (query.step()) {
            if (matches(query.text(1), query.text(2), query.int64(3) != 0))
                rows.push_back(query.int64(0));
        }
    }
    Statement remove(db, "DELETE FROM pending_senders WHERE id = ?1");
    for (qint64 row : rows) {
        remove.bind(1, row);
        remove.run();
        remove.reset();
    }
}

namespace {

// Written as the first row by the export and recognised by the import, so an exported file can be
// read back without its heading becoming an entry.
const QString CSV_ADDRESS_HEADER = QStringLiteral("アドレス/ドメイン");
const QString CSV_NAME_HEADER = QStringLiteral("表示名");

// Expects the columns id, address, display_name, created_at in this order. folder_id stays unset;
// a caller whose query joins the folder fills it in.
WhitelistEntry read_entry(const Statement& row)
{
    WhitelistEntry entry;
    entry.id = row.int64(0);
    entry.address = row.text(1);
    entry.display_name = row.optional_text(2);
    entry.created_at = row.timestamp(3);
    return entry;
}

// The id of the entry that names the same senders as the normalised `address` (letter case ignored),
// creating it with an empty name. Runs inside the caller's IMMEDIATE transaction, so no other writer can
// add the same address between the look-up and the insert.
qint64 find_or_insert_whitelist(Connection& db, const QString& address)
{
    if (const std::optional<qint64> found = detail::find_same_entry(db, address))
        return *found;
    Statement insert(db, "INSERT INTO whitelist (address, display_name, created_at) VALUES (?1, '', ?2)");
    insert.bind(1, address);
    insert.bind(2, local_timestamp());
    insert.run();
    return db.last_insert_rowid();
}

// Deletes the pending records of exactly `address` under every account, dismissed ones included.
void delete_pending_rows_of(Connection& db, const QString& address)
{
    // Folded once here instead of once per row; only the stored side is folded inside the
    // predicate.
    const QString wanted = folded(address);
    detail::delete_rows_of_senders(db, "pending_senders",
                                   [&wanted](const QString& sender) { return folded(sender) == wanted; });
}

// A sender whose mail an entry admits waits for nothing any more: the pending records of every sender
// the entry permits (an address, or a domain with its subdomains) go under every account, dismissed
// ones included, and their screened mail is forgotten so that the next fetch reads it again and stores it.
void clear_pending_of_entry(Connection& db, const QString& address)
{
    detail::delete_rows_of_senders(
        db, "pending_senders", [&address](const QString& sender) { return entry_permits(sender, address); });
    detail::forget_screened_admitted_by(db, address);
}

// An exact entry outranks every domain entry in routing: one made without a folder for an address that a
// domain entry with a folder permits would take that sender's mail out of the domain's folder at the next
// re-sort. Such an entry gets the domain's folder instead, unless it has a folder of its own already.
void take_domain_folder(Connection& db, qint64 entry_id, const QString& entry)
{
    // Only an exact address inherits a folder; a domain entry keeps whatever it has.
    if (entry.startsWith(u'@'))
        return;
    const std::optional<WhitelistEntry> domain =
        covering_domain_entry(entry, detail::read_domain_entries(db));
    if (!domain || !domain->folder_id)
        return;
    // DO NOTHING keeps a folder of the entry's own: if the domain is in folder 7, an entry without
    // a folder gets 7, while one already in folder 3 stays in 3.
    Statement assign(db, "INSERT INTO whitelist_folders (whitelist_id, folder_id) VALUES (?1, ?2)"
                         " ON CONFLICT(whitelist_id) DO NOTHING");
    assign.bind(1, entry_id);
    assign.bind(2, *domain->folder_id);
    assign.run();
}

// The pending records whose latest subject the new keyword admits go, as the sender's mail is stored
// from the next fetch on; a dismissed record stays dismissed. The screened memory is released whole, as
// the keyword may admit any refused message: the next fetch reads those headers again without counting
// them again.
void admit_by_keyword(Connection& db, const QString& keyword)
{
    // The filter holds the new keyword alone, so only records this keyword admits are removed,
    // whatever the other keywords and entries say.
    const SenderFilter filter({}, {keyword});
    detail::delete_pending_where(db,
                                 [&filter](const QString& sender, const QString& subject, bool dismissed) {
                                     return !dismissed && filter.permits(sender, subject);
                                 });
    detail::release_all_screened(db);
}

// Tests the address against every entry, because a domain entry also permits senders whose address
// is not in the table. Reading through the caller's connection keeps the answer valid until its
// transaction ends.
bool whitelist_permits(Connection& db, const QString& sender_address)
{
    for (const WhitelistEntry& entry : detail::read_whitelist(db)) {
        if (entry_permits(sender_address, entry.address))
            return true;
    }
    return false;
}

// The column numbers follow the SELECT in read_pending_records; a change to one needs the same
// change in the other.
PendingSender read_pending(const Statement& row)
{
    PendingSender pending;
    pending.id = row.int64(0);
    pending.account_id = row.int64(1);
    pending.sender_address = row.text(2);
    pending.sender_name = row.optional_text(3);
    pending.latest_subject = row.optional_text(4);
    pending.latest_at = row.timestamp(5);
    pending.mail_count = row.int64(6);
    pending.dismissed = row.int64(7) != 0;
    pending.account_email = row.text(8);
    return pending;
}

} // namespace

namespace detail {

// The LEFT JOIN keeps entries that have no folder; their folder_id is then nullopt.
std::vector<WhitelistEntry> read_whitelist(Connection& db)
{
    // ORDER BY on TEXT with the default BINARY collation compares the UTF-8 bytes.
    Statement query(db, "SELECT w.id, w.address, w.display_name, w.created_at, wf.folder_id FROM whitelist w"
                        " LEFT JOIN whitelist_folders wf ON wf.whitelist_id = w.id ORDER BY w.address");
    std::vector<WhitelistEntry> entries;
    while (query.step()) {
        WhitelistEntry entry = read_entry(query);
        entry.folder_id = query.optional_int64(4);
        entries.push_back(std::move(entry));
    }
    return entries;
}

} // namespace detail

// Returns nullopt when the input normalises to nothing or an entry for the same senders exists;
// get_or_create_whitelist returns the existing id instead. The early returns leave without a
// commit, but nothing has been written by then.
std::optional<qint64> add_whitelist(const QString& address, const QString& display_name)
{
    const QString entry = normalized_input(address);
    if (entry.isEmpty())
        return std::nullopt;
    Connection& db = get_connection();
    Transaction tx(db, Transaction::Mode::Immediate);
    if (detail::find_same_entry(db, entry))
        return std::nullopt;
    Statement insert(
        db, "INSERT OR IGNORE INTO whitelist (address, display_name, created_at) VALUES (?1, ?2, ?3)");
    insert.bind(1, entry);
    insert.bind(2, trimmed(display_name));
    insert.bind(3, local_timestamp());
    insert.run();
    // An ignored insert leaves last_insert_rowid at some earlier row, so the change count has to
    // be checked before the id is read.
    if (db.changes() == 0)
        return std::nullopt;
    // Read before take_domain_folder, whose own insert may move last_insert_rowid.
    const qint64 id = db.last_insert_rowid();
    take_domain_folder(db, id, entry);
    clear_pending_of_entry(db, entry);
    tx.commit();
    return id;
}

// Clears the pending records even when the entry existed already. It assigns no folder:
// add_sender_to_folder does that afterwards, once it knows whether the caller chose one.
std::optional<qint64> get_or_create_whitelist(const QString& address)
{
    const QString entry = normalized_input(address);
    if (entry.isEmpty())
        return std::nullopt;
    Connection& db = get_connection();
    Transaction tx(db, Transaction::Mode::Immediate);
    const qint64 id = find_or_insert_whitelist(db, entry);
    clear_pending_of_entry(db, entry);
    tx.commit();
    return id;
}

std::optional<qint64> get_whitelist_folder(qint64 whitelist_id)
{
    Connection& db = get_connection();
    Statement query(db, "SELECT folder_id FROM whitelist_folders WHERE whitelist_id = ?1");
    query.bind(1, whitelist_id);
    // No row means the entry has no folder, or that there is no such entry; the caller cannot tell
    // the two apart.
    if (!query.step())
        return std::nullopt;
    return query.optional_int64(0);
}

std::vector<WhitelistEntry> get_all_whitelist()
{
    Connection& db = get_connection();
    return detail::read_whitelist(db);
}

QSet<QString> get_allowed_set()
{
    Connection& db = get_connection();
    Statement query(db, "SELECT address FROM whitelist");
    return query.text_set();
}

// Removes the folder assignment and the entry together, so neither outlives the other. An unknown
// id deletes nothing and is no error.
void delete_whitelist(qint64 entry_id)
{
    Connection& db = get_connection();
    Transaction tx(db, Transaction::Mode::Immediate);
    Statement unassign(db, "DELETE FROM whitelist_folders WHERE whitelist_id = ?1");
    unassign.bind(1, entry_id);
    unassign.run();
    Statement remove(db, "DELETE FROM whitelist WHERE id = ?1");
    remove.bind(1, entry_id);
    remove.run();
    tx.commit();
}

// Each row is added in a transaction of its own through add_whitelist, so the rows added before a
// failure stay. Every row ends up as added, skipped or refused, except empty rows, blank addresses
// and the heading, which are not counted.
CsvImportResult import_whitelist_csv(const QString& path)
{
    CsvImportResult result;
    for (const QStringList& row : csv_decode_utf8_or_cp932(read_file(path))) {
        if (row.isEmpty())
            continue;
        const ParsedEntry address = parse_entry(row.at(0));
        const QString name = row.size() > 1 ? trimmed(row.at(1)) : QString();
        // The heading is ignored in whichever row it stands, not just the first.
        if (address.entry == CSV_ADDRESS_HEADER || address.kind == EntryKind::Blank)
            continue;
        // Only full addresses and domain entries are accepted. A bare domain is refused and listed
        // without its first character, so an entry "@example.com" is reported as "example.com".
        if (address.kind != EntryKind::Address && address.kind != EntryKind::Domain) {
            result.refused.append(address.kind == EntryKind::BareDomain ? address.entry.mid(1)
                                                                        : address.entry);
            continue;
        }
        // An address that occurs twice in the file is added the first time and counted as skipped
        // the second.
        if (add_whitelist(address.entry, name))
            ++result.added;
        else
            ++result.skipped;
    }
    return result;
}

// Writes address and name in the column order the import reads; folders are not exported. The
// result counts the entries without the heading row, so an empty list writes the heading alone and
// returns 0.
int export_whitelist_csv(const QString& path)
{
    const std::vector<WhitelistEntry> entries = get_all_whitelist();
    std::vector<QStringList> rows;
    rows.reserve(entries.size() + 1);
    rows.push_back({CSV_ADDRESS_HEADER, CSV_NAME_HEADER});
    for (const WhitelistEntry& entry : entries)
        rows.push_back({entry.address, entry.display_name.value_or(QString())});
    write_file_atomically(path, csv_encode(rows));
    return static_cast<int>(entries.size());
}

// Returns nullopt for a blank keyword and for one the insert ignores as already present. The
// keyword and the removal of the pending records it admits are committed together.
std::optional<qint64> add_subject_keyword(const QString& keyword)
{
    const QString text = trimmed(keyword);
    if (text.isEmpty())
        return std::nullopt;
    Connection& db = get_connection();
    Transaction tx(db, Transaction::Mode::Immediate);
    Statement insert(db, "INSERT OR IGNORE INTO subject_keywords (keyword, created_at) VALUES (?1, ?2)");
    insert.bind(1, text);
    insert.bind(2, local_timestamp());
    insert.run();
    if (db.changes() == 0)
        return std::nullopt;
    const qint64 id = db.last_insert_rowid();
    admit_by_keyword(db, text);
    tx.commit();
    return id;
}

std::vector<SubjectKeyword> get_all_subject_keywords()
{
    Connection& db = get_connection();
    Statement query(db, "SELECT id, keyword, created_at FROM subject_keywords ORDER BY created_at, id");
    std::vector<SubjectKeyword> keywords;
    while (query.step())
        keywords.push_back({query.int64(0), query.text(1), query.timestamp(2)});
    return keywords;
}

QSet<QString> get_subject_keyword_set()
{
    Connection& db = get_connection();
    Statement query(db, "SELECT keyword FROM subject_keywords");
    return query.text_set();
}

// Removes the keyword alone; pending records that admit_by_keyword deleted are not brought back.
void delete_subject_keyword(qint64 entry_id)
{
    Connection& db = get_connection();
    Statement remove(db, "DELETE FROM subject_keywords WHERE id = ?1");
    remove.bind(1, entry_id);
    remove.run();
}

void upsert_pending_sender(qint64 account_id, const std::optional<QString>& sender_address,
                           const std::optional<QString>& sender_name, const std::optional<QString>& subject,
                           const QString& received_at)
{
    // A missing address counts as an empty one, and neither leaves a record: there would be no
    // sender to permit or dismiss.
    const QString address = trimmed(sender_address.value_or(QString()));
    if (address.isEmpty())
        return;
    Connection& db = get_connection();
    // The whitelist check and the upsert form one write transaction: a sender permitted while a fetch
    // runs must not come back as pending.
    Transaction tx(db, Transaction::Mode::Immediate);
    if (whitelist_permits(db, address))
        return;
    Statement upsert(db, detail::UPSERT_PENDING);
    upsert.bind(1, account_id);
    upsert.bind(2, address);
    upsert.bind(3, sender_name);
    upsert.bind(4, subject);
    upsert.bind(5, received_at);
    upsert.run();
    tx.commit();
}

namespace {

// The pending records with their account's address; `filter_and_order` is a constant of the callers
// ("WHERE ... ORDER BY ..."), never outside input.
std::vector<PendingSender> read_pending_records(const char* filter_and_order)
{
    // The inner join leaves out records whose account no longer exists; get_pending_count uses the
    // same join so that its number matches the list.
    Connection& db = get_connection();
    Statement query(db,
                    QByteArray("SELECT p.id, p.account_id, p.sender_address, p.sender_name, p.latest_subject,"
                               " p.latest_at, p.mail_count, p.dismissed, a.email"
                               " FROM pending_senders p JOIN mail_accounts a ON a.id = p.account_id ")
                        .append(filter_and_order)
                        .constData());
    std::vector<PendingSender> rows;
    while (query.step())
        rows.push_back(read_pending(query));
    return rows;
}

} // namespace

// Senders with the most mail come first and, among equal counts, the one heard from last.
std::vector<PendingSender> get_pending_senders()
{
    return read_pending_records("WHERE p.dismissed = 0 ORDER BY p.mail_count DESC, p.latest_at DESC");
}

// The record is marked, not deleted: while it exists, UPSERT_PENDING finds it and changes nothing,
// so further mail does not bring the sender back to the pending list.
void dismiss_pending_sender(qint64 pending_id)
{
    Connection& db = get_connection();
    Statement update(db, "UPDATE pending_senders SET dismissed = 1 WHERE id = ?1");
    update.bind(1, pending_id);
    update.run();
}

std::vector<PendingSender> get_dismissed_senders()
{
    return read_pending_records("WHERE p.dismissed = 1 ORDER BY p.latest_at DESC, p.id DESC");
}

// The count goes on from where dismissal stopped it: a record dismissed at 4 is restored with 4,
// and the next mail makes it 5, however many arrived in between.
void restore_dismissed_sender(qint64 pending_id)
{
    Connection& db = get_connection();
    Statement update(db, "UPDATE pending_senders SET dismissed = 0 WHERE id = ?1 AND dismissed = 1");
    update.bind(1, pending_id);
    update.run();
}

// Matches this one address, ignoring letter case, and leaves the screened memory alone;
// clear_pending_of_entry is the one that covers a whole domain and releases screened mail.
void clear_pending_for_address(const QString& sender_address)
{
    Connection& db = get_connection();
    Transaction tx(db, Transaction::Mode::Immediate);
    delete_pending_rows_of(db, sender_address);
    tx.commit();
}

int get_pending_count()
{
    Connection& db = get_connection();
    Statement query(db, "SELECT COUNT(*) FROM pending_senders p JOIN mail_accounts a ON a.id = p.account_id"
                        " WHERE p.dismissed = 0");
    // COUNT(*) yields a row even when nothing matches, so the result of the step needs no check.
    query.step();
    const int count = static_cast<int>(query.int64(0));
    query.reset();
    return count;
}

// Runs as separate steps, each committed by itself: the entry, then its name, then its folder. A
// failure in a later step leaves the entry in place, and a repeated call finds it and carries on
// from there.
std::optional<qint64> add_sender_to_folder(const QString& sender_address, const QString& display_name,
                                           std::optional<qint64> folder_id)
{
    const std::optional<qint64> entry = get_or_create_whitelist(sender_address);
    if (!entry)
        return std::nullopt;
    const qint64 id = *entry;
    if (!display_name.isEmpty()) {
        // One statement: an existing name is never overwritten.
        Connection& db = get_connection();
        Statement name(db, "UPDATE whitelist SET display_name = ?1"
                           " WHERE id = ?2 AND (display_name IS NULL OR display_name = '')");
        name.bind(1, display_name);
        name.bind(2, id);
        name.run();
    }
    // A folder chosen by the caller is assigned as given; without one the entry falls back to the
    // folder of the domain entry covering it, if there is one.
    if (folder_id) {
        assign_whitelist_to_folder(id, *folder_id);
    } else {
        Connection& db = get_connection();
        Transaction tx(db, Transaction::Mode::Immediate);
        // The address is normalised again because take_domain_folder recognises a domain by its
        // leading @, which raw input may lack or hide behind spaces.
        take_domain_folder(db, id, normalized_input(sender_address));
        tx.commit();
    }
    return id;
}

std::optional<qint64> allow_pending_sender(const QString& sender_address, const QString& display_name,
                                           std::optional<qint64> folder_id)
{
    const std::optional<qint64> id = add_sender_to_folder(sender_address, display_name, folder_id);
    if (!id)
        return id;
    // Runs after the entry is committed, so a fetch working at the same time already finds the
    // sender permitted in upsert_pending_sender and does not record it again.
    clear_pending_for_address(sender_address);
    return id;
}

} // namespace store
