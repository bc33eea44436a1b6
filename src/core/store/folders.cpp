/*
 * Reads and changes the folder tree, the whitelist entries assigned to folders and the keyword
 * rules. Folder reads share one column list and one row reader, and callers add the WHERE and
 * ORDER BY tail. The functions in detail work on a connection the caller passes in. Deleting a
 * folder and listing its subtree go one level down, to the direct subfolders. Creating and
 * deleting folders take several statements and so run in a write transaction.
 */
#include "store/folders.h"

#include "store/schema.h"
#include "store/sqlite.h"
#include "store/store_reads.h"
#include "store/text.h"

namespace store {

namespace {

const char* const FOLDER_COLUMNS =
    "SELECT id, name, parent_id, sort_order, is_muted, created_at FROM folders";

// Positions follow FOLDER_COLUMNS; the two have to change together.
Folder read_folder(const Statement& row)
{
    Folder folder;
    folder.id = row.int64(0);
    folder.name = row.text(1);
    folder.parent_id = row.optional_int64(2);
    folder.sort_order = static_cast<int>(row.int64(3));
    folder.is_muted = row.int64(4) != 0;
    folder.created_at = row.timestamp(5);
    return folder;
}

// An empty parameter means that the SQL has no ?1, not that NULL is to be bound, so a query for
// the roots has to say parent_id IS NULL itself.
std::vector<Folder> read_folders(Connection& db, const QByteArray& sql, std::optional<qint64> parameter)
{
    Statement query(db, sql.constData());
    if (parameter)
        query.bind(1, *parameter);
    std::vector<Folder> folders;
    while (query.step())
        folders.push_back(read_folder(query));
    return folders;
}

QByteArray folder_query(const char* tail)
{
    return QByteArray(FOLDER_COLUMNS) + ' ' + tail;
}

// The ids are collected before returning, so no query is still open on folders when delete_folder
// starts removing rows from it.
std::vector<qint64> read_subfolder_ids(Connection& db, qint64 parent_id)
{
    Statement query(db, "SELECT id FROM folders WHERE parent_id = ?1 ORDER BY sort_order, name");
    query.bind(1, parent_id);
    std::vector<qint64> ids;
    while (query.step())
        ids.push_back(query.int64(0));
    return ids;
}

// Empties one folder inside the caller's transaction: its mail becomes unsorted (it is not deleted)
// and goes back to the rules' care, as nobody filed it there; its assignments and rules go, then the
// folder row.
void clear_folder(Connection& db, qint64 folder_id)
{
    // References to the folder go before its row. The loop binds the folder id as ?1 for each
    // step, so a further statement has to use ?1 the same way.
    const char* const STEPS[] = {
        "UPDATE received_mails SET folder_id = NULL, filed_by_hand = 0 WHERE folder_id = ?1",
        "DELETE FROM whitelist_folders WHERE folder_id = ?1",
        "DELETE FROM folder_keywords WHERE subfolder_id = ?1",
        "DELETE FROM folders WHERE id = ?1",
    };
    for (const char* sql : STEPS) {
        Statement step(db, sql);
        step.bind(1, folder_id);
        step.run();
    }
}

} // namespace

namespace detail {

std::vector<Folder> read_all_folders(Connection& db)
{
    // NULL sorts first, so the roots come before every group of subfolders.
    return read_folders(db, folder_query("ORDER BY parent_id, sort_order, name"), std::nullopt);
}

std::vector<Folder> read_subfolders(Connection& db, qint64 parent_id)
{
    return read_folders(db, folder_query("WHERE parent_id = ?1 ORDER BY sort_order, name"), parent_id);
}

std::vector<KeywordRule> read_keyword_rules(Connection& db, qint64 subfolder_id)
{
    Statement query(db, "SELECT id, subfolder_id, keyword, match_field FROM folder_keywords"
                        " WHERE subfolder_id = ?1 ORDER BY id");
    query.bind(1, subfolder_id);
    std::vector<KeywordRule> rules;
    while (query.step())
        rules.push_back({query.int64(0), query.int64(1), query.text(2), query.text(3)});
    return rules;
}

} // namespace detail

// The new folder gets the number of its siblings as sort_order: beside three folders numbered 0, 1
// and 2 it gets 3 and comes last.
qint64 create_folder(const QString& name, std::optional<qint64> parent_id)
{
    Connection& db = get_connection();
    // The count of siblings and the insert belong together: IMMEDIATE before the count.
    Transaction tx(db, Transaction::Mode::Immediate);
    qint64 siblings = 0;
    {
        // IS also matches NULL with NULL; with = the count for a new root folder would be 0
        // however many roots exist.
        Statement count(db, "SELECT COUNT(*) FROM folders WHERE parent_id IS ?1");
        count.bind(1, parent_id);
        count.step();
        siblings = count.int64(0);
    }
    Statement insert(db, "INSERT INTO folders (name, parent_id, sort_order, is_muted, created_at)"
                         " VALUES (?1, ?2, ?3, 0, ?4)");
    insert.bind(1, name);
    insert.bind(2, parent_id);
    insert.bind(3, siblings);
    insert.bind(4, local_timestamp());
    insert.run();
    const qint64 id = db.last_insert_rowid();
    tx.commit();
    return id;
}

std::vector<Folder> get_all_folders()
{
    Connection& db = get_connection();
    return detail::read_all_folders(db);
}

std::vector<Folder> get_root_folders()
{
    Connection& db = get_connection();
    return read_folders(db, folder_query("WHERE parent_id IS NULL ORDER BY sort_order, name"), std::nullopt);
}

std::vector<Folder> get_subfolders(qint64 parent_id)
{
    Connection& db = get_connection();
    return detail::read_subfolders(db, parent_id);
}

std::optional<Folder> get_folder(qint64 folder_id)
{
    Connection& db = get_connection();
    std::vector<Folder> found = read_folders(db, folder_query("WHERE id = ?1"), folder_id);
    if (found.empty())
        return std::nullopt;
    return found.front();
}

void rename_folder(qint64 folder_id, const QString& name)
{
    Connection& db = get_connection();
    // An id that names no folder changes no row and raises no error.
    Statement update(db, "UPDATE folders SET name = ?1 WHERE id = ?2");
    update.bind(1, name);
    update.bind(2, folder_id);
    update.run();
}

// Changes this row alone; subfolders keep their own flag.
void set_folder_muted(qint64 folder_id, bool is_muted)
{
    Connection& db = get_connection();
    Statement update(db, "UPDATE folders SET is_muted = ?1 WHERE id = ?2");
    update.bind(1, is_muted);
    update.bind(2, folder_id);
    update.run();
}

// The subfolders are listed inside the write transaction, so no other connection can add one
// between the reading and the deletes. They are cleared before their parent.
void delete_folder(qint64 folder_id)
{
    Connection& db = get_connection();
    Transaction tx(db, Transaction::Mode::Immediate);
    for (qint64 subfolder_id : read_subfolder_ids(db, folder_id))
        clear_folder(db, subfolder_id);
    clear_folder(db, folder_id);
    tx.commit();
}

// The folder itself comes first, then its subfolders by sort_order and name. A folder without
// subfolders gives a list of one, and the id is not checked against the table.
std::vector<qint64> get_subtree_ids(qint64 folder_id)
{
    Connection& db = get_connection();
    std::vector<qint64> ids{folder_id};
    for (qint64 id : read_subfolder_ids(db, folder_id))
        ids.push_back(id);
    return ids;
}

// An entry belongs to at most one folder: with entry 4 in folder 2, assigning it to 7 changes the
// row instead of adding a second. The ON CONFLICT clause needs whitelist_id to be unique in the
// table.
void assign_whitelist_to_folder(qint64 whitelist_id, qint64 folder_id)
{
    Connection& db = get_connection();
    Statement upsert(db, "INSERT INTO whitelist_folders (whitelist_id, folder_id) VALUES (?1, ?2)"
                         " ON CONFLICT(whitelist_id) DO UPDATE SET folder_id = excluded.folder_id");
    upsert.bind(1, whitelist_id);
    upsert.bind(2, folder_id);
    upsert.run();
}

std::vector<WhitelistEntry> get_whitelist_for_folder(qint64 folder_id)
{
    Connection& db = get_connection();
    // Finds entries assigned to this very folder; those of its subfolders are not included. There
    // is no ORDER BY, so callers cannot count on an order.
    Statement query(db, "SELECT w.id, w.address, w.display_name, w.created_at FROM whitelist w"
                        " JOIN whitelist_folders wf ON wf.whitelist_id = w.id WHERE wf.folder_id = ?1");
    query.bind(1, folder_id);
    std::vector<WhitelistEntry> entries;
    while (query.step()) {
        WhitelistEntry entry;
        entry.id = query.int64(0);
        entry.address = query.text(1);
        entry.display_name = query.optional_text(2);
        entry.created_at = query.timestamp(3);
        entries.push_back(std::move(entry));
    }
    return entries;
}

qint64 add_keyword_rule(qint64 subfolder_id, const QString& keyword, const QString& match_field)
{
    Connection& db = get_connection();
    Statement insert(db,
                     "INSERT INTO folder_keywords (subfolder_id, keyword, match_field) VALUES (?1, ?2, ?3)");
    insert.bind(1, subfolder_id);
    // The keyword is trimmed, while match_field is stored as given.
    insert.bind(2, trimmed(keyword));
    insert.bind(3, match_field);
    insert.run();
    return db.last_insert_rowid();
}

std::vector<KeywordRule> get_keyword_rules(qint64 subfolder_id)
{
    Connection& db = get_connection();
    return detail::read_keyword_rules(db, subfolder_id);
}

void delete_keyword_rule(qint64 rule_id)
{
    Connection& db = get_connection();
    Statement remove(db, "DELETE FROM folder_keywords WHERE id = ?1");
    remove.bind(1, rule_id);
    remove.run();
}

} // namespace store
