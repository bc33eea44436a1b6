/*
 * Builds the full-text index over received_mails, keeps it in step through triggers, and writes
 * the SQL condition that searches it. ensure_search_index() makes table, contents and triggers in
 * one transaction, after which single changes to mail index themselves. Code that stores a batch
 * holds a BatchIndexing and then calls index_stored_batch() for the new ids, or that mail stays
 * out of the index. A search calls search_condition() for the text and bind_search_condition() for
 * its values, with the same arguments. The batch flag and the progress callback are kept per
 * thread.
 */
#include "store/search_index.h"

#include "log/log_categories.h"
#include "store/search_tokenizer.h"
#include "store/search_tokens.h"

#include <QLoggingCategory>
#include <limits>

namespace store {

namespace {

// Per thread, so a batch on one thread does not stop the row-by-row indexing of mail that another
// thread stores.
thread_local bool t_batch_indexing = false;
thread_local SearchIndexProgress::Callback t_progress;

void tell_progress(qint64 done, qint64 total)
{
    if (t_progress)
        t_progress(done, total);
}

// Must match the names in the CREATE TRIGGER texts below: index_complete() looks for them and
// ensure_search_index() drops by them.
const char* const TRIGGER_NAMES[] = {"mail_search_insert", "mail_search_delete", "mail_search_update"};

// The index keeps no copy of the texts (it reads them from received_mails when it must) and no
// positions: a query is a conjunction of terms, never a phrase.
const char* const CREATE_INDEX = "CREATE VIRTUAL TABLE mail_search USING fts5(subject, sender_name,"
                                 " sender_address, body, content='received_mails', content_rowid='id',"
                                 " tokenize='tsugumi_bigram', prefix='1', detail='none', columnsize=0)";

// A batch of stored mail indexes itself in one statement (index_stored_batch) and turns the insert
// trigger off meanwhile. A 'delete' must give the texts the row was indexed with: the old row's, before they
// change.
const char* const CREATE_INSERT_TRIGGER =
    "CREATE TRIGGER mail_search_insert AFTER INSERT ON received_mails WHEN tsugumi_index_each_row() BEGIN"
    " INSERT INTO mail_search (rowid, subject, sender_name, sender_address, body)"
    " VALUES (new.id, new.subject, new.sender_name, new.sender_address, new.body); END;";
// The update trigger names the indexed columns and the id, so a change to another column, such as
// uid_validity, costs no index work. Neither trigger looks at the batch flag: deletes and updates
// are indexed row by row during a batch too.
const char* const CREATE_CHANGE_TRIGGERS =
    "CREATE TRIGGER mail_search_delete AFTER DELETE ON received_mails BEGIN"
    " INSERT INTO mail_search (mail_search, rowid, subject, sender_name, sender_address, body)"
    " VALUES ('delete', old.id, old.subject, old.sender_name, old.sender_address, old.body); END;"
    "CREATE TRIGGER mail_search_update AFTER UPDATE OF id, subject, sender_name, sender_address, body"
    " ON received_mails BEGIN"
    " INSERT INTO mail_search (mail_search, rowid, subject, sender_name, sender_address, body)"
    " VALUES ('delete', old.id, old.subject, old.sender_name, old.sender_address, old.body);"
    " INSERT INTO mail_search (rowid, subject, sender_name, sender_address, body)"
    " VALUES (new.id, new.subject, new.sender_name, new.sender_address, new.body); END;";

void create_triggers(Connection& db)
{
    db.exec(CREATE_INSERT_TRIGGER);
    db.exec(CREATE_CHANGE_TRIGGERS);
}

bool schema_has(Connection& db, const char* type, const char* name)
{
    Statement query(db, "SELECT 1 FROM sqlite_master WHERE type = ?1 AND name = ?2");
    query.bind(1, QString::fromLatin1(type));
    query.bind(2, QString::fromLatin1(name));
    return query.step();
}

// A missing trigger counts as no index, even with the table there, because mail may have changed
// since without reaching it.
bool index_complete(Connection& db)
{
    if (!schema_has(db, "table", "mail_search"))
        return false;
    for (const char* trigger : TRIGGER_NAMES) {
        if (!schema_has(db, "trigger", trigger))
            return false;
    }
    return true;
}

qint64 mail_count(Connection& db)
{
    Statement query(db, "SELECT count(*) FROM received_mails");
    // count(*) without GROUP BY gives one row even for an empty table, so the result of step()
    // needs no test.
    query.step();
    return query.int64(0);
}

// Indexes the stored mail in id order, a step of rows at a time, with a progress line after each.
void fill_index(Connection& db)
{
    const qint64 total = mail_count(db);
    qCInfo(lc_store).noquote() << QStringLiteral("検索索引を作成します: メール %1 件").arg(total);
    // Finds the end of the next step by id, so gaps do not matter. With steps of 2 and ids 1, 2,
    // 5, 9, 12 the ranges end at 2, 9 and 12, `done` goes 2, 4, 5, and the fourth round counts 0
    // rows and ends the loop.
    Statement step_end(db, "SELECT count(*), max(id) FROM"
                           " (SELECT id FROM received_mails WHERE id > ?1 ORDER BY id LIMIT ?2)");
    Statement insert(db, "INSERT INTO mail_search (rowid, subject, sender_name, sender_address, body)"
                         " SELECT id, subject, sender_name, sender_address, body FROM received_mails"
                         " WHERE id > ?1 AND id <= ?2");
    qint64 after = std::numeric_limits<qint64>::min();
    qint64 done = 0;
    tell_progress(0, total);
    while (true) {
        step_end.bind(1, after);
        step_end.bind(2, SEARCH_INDEX_PROGRESS_STEP);
        step_end.step();
        const qint64 rows = step_end.int64(0);
        const qint64 last = step_end.int64(1);
        step_end.reset();
        // Tested before `last` is used: max(id) is NULL when no row is left.
        if (rows == 0)
            break;
        insert.bind(1, after);
        insert.bind(2, last);
        insert.run();
        insert.reset();
        done += rows;
        after = last;
        qCInfo(lc_store).noquote() << QStringLiteral("検索索引を作成中: %1 / %2 件").arg(done).arg(total);
        tell_progress(done, total);
    }
    qCInfo(lc_store).noquote() << QStringLiteral("検索索引を作成しました: %1 件").arg(done);
}

} // namespace

bool has_search_index(Connection& db)
{
    return index_complete(db);
}

void ensure_search_index(Connection& db)
{
    // Immediate, so that no other connection can build the index or store mail between the check
    // and the commit. An error on the way rolls everything back, and the next call starts again
    // from the old state.
    Transaction tx(db, Transaction::Mode::Immediate);
    if (index_complete(db))
        return;
    // Some of the parts may exist without the others, hence IF EXISTS. Leftover triggers must go,
    // because the CREATE TRIGGER statements fail on a name already in use.
    for (const char* trigger : TRIGGER_NAMES)
        db.exec(QByteArray("DROP TRIGGER IF EXISTS ").append(trigger).constData());
    db.exec("DROP TABLE IF EXISTS mail_search");
    db.exec(CREATE_INDEX);
    fill_index(db);
    // The triggers come after the filling. The write lock held since the start keeps other
    // connections from adding mail that neither would index.
    create_triggers(db);
    tx.commit();
}

// Takes over from the callback set before on this thread and keeps that one in m_previous, so with
// nested objects just the innermost is told. They must be destroyed on the same thread, in reverse
// order.
SearchIndexProgress::SearchIndexProgress(Callback callback)
    : m_previous(std::move(t_progress))
{
    t_progress = std::move(callback);
}

SearchIndexProgress::~SearchIndexProgress()
{
    t_progress = std::move(m_previous);
}

// Remembers the earlier flag instead of assuming false, so that the end of a nested object leaves
// the outer batch in force.
BatchIndexing::BatchIndexing()
    : m_previous(t_batch_indexing)
{
    t_batch_indexing = true;
}

BatchIndexing::~BatchIndexing()
{
    t_batch_indexing = m_previous;
}

bool indexes_each_row()
{
    return !t_batch_indexing;
}

// Both ends are included. The range must hold just rows stored while the insert trigger was off,
// because a row indexed already would be entered a second time.
void index_stored_batch(Connection& db, qint64 first_id, qint64 last_id)
{
    Statement insert(db, "INSERT INTO mail_search (rowid, subject, sender_name, sender_address, body)"
                         " SELECT id, subject, sender_name, sender_address, body FROM received_mails"
                         " WHERE id >= ?1 AND id <= ?2");
    insert.bind(1, first_id);
    insert.bind(2, last_id);
    insert.run();
}

// Needs an existing mail_search table and opens no transaction of its own, so the caller's must
// cover it: an error halfway would otherwise leave a part of the entries changed.
void refold_search_index(Connection& db)
{
    // SQLite keeps a trigger as the text it was created with, so dropping and creating it is what
    // puts the present definition into an existing database.
    db.exec("DROP TRIGGER IF EXISTS mail_search_insert");
    db.exec(CREATE_INSERT_TRIGGER);
    std::vector<qint64> ids;
    {
        // The ids are collected first, because their number decides between the two ways below.
        Statement query(db, "SELECT id FROM received_mails WHERE tsugumi_width_folds(subject)"
                            " OR tsugumi_width_folds(sender_name) OR tsugumi_width_folds(sender_address)"
                            " OR tsugumi_width_folds(body)");
        while (query.step())
            ids.push_back(query.int64(0));
    }
    // Removing and adding an entry costs about twice building it: when most mail changes, the whole
    // index is built again instead (with its progress).
    if (static_cast<qint64>(ids.size()) * 2 > mail_count(db)) {
        // With 100 mails, 51 to change rebuild the index (102 > 100) and 50 do not. The triggers
        // belong to received_mails, so they survive this drop and find the new table by its name.
        db.exec("DROP TABLE mail_search");
        db.exec(CREATE_INDEX);
        fill_index(db);
        return;
    }
    Statement remove(
        db, "INSERT INTO mail_search (mail_search, rowid, subject, sender_name, sender_address, body)"
            " SELECT 'delete', id, subject, sender_name, sender_address, body FROM received_mails"
            " WHERE id = ?1");
    Statement add(db,
                  "INSERT INTO mail_search (rowid, subject, sender_name, sender_address, body)"
                  " SELECT id, subject, sender_name, sender_address, body FROM received_mails WHERE id = ?1");
    for (std::size_t i = 0; i < ids.size(); ++i) {
        const qint64 id = ids[i];
        // Reported before the entry is handled and counted against the changed mail, not the whole
        // store. The last call therefore stays below the total.
        if (i % SEARCH_INDEX_PROGRESS_STEP == 0)
            tell_progress(static_cast<qint64>(i), static_cast<qint64>(ids.size()));
        {
            // FTS5 removes an entry by splitting the given text again, so the terms must come out
            // as they did when it was built. The block ends `unfolded` before the add below, which
            // has to produce the new terms.
            const search_tokens::UnfoldedWidths unfolded;
            remove.bind(1, id);
            remove.run();
            remove.reset();
        }
        add.bind(1, id);
        add.run();
        add.reset();
    }
    if (!ids.empty())
        qCInfo(lc_store).noquote()
            << QStringLiteral("検索索引を全角・半角をそろえて更新しました: %1 件").arg(ids.size());
}

void add_search_triggers(Connection& db)
{
    // SQLite drops a table's triggers together with the table, and this puts them back. It fails
    // if one of the three still exists.
    create_triggers(db);
}

QString search_condition(const QString& search, bool use_index, int first)
{
    // The calling query must name received_mails `m`. The outer brackets keep the ORs together
    // when this is joined to other conditions with AND.
    const QString exact =
        QStringLiteral("(tsugumi_contains(m.subject, ?%1) OR tsugumi_contains(m.sender_address, ?%1)"
                       " OR tsugumi_contains(m.sender_name, ?%1) OR tsugumi_contains(m.body, ?%1))")
            .arg(first);
    if (!use_index)
        return exact;
    const search_tokens::IndexQuery query = search_tokens::index_query(search.toStdString());
    if (query.match.empty())
        return exact;
    // Takes the number after `first`, so the caller must keep two free: with first = 3, ?3 is the
    // folded text and ?4 the MATCH expression.
    const QString candidates =
        QStringLiteral("m.id IN (SELECT rowid FROM mail_search WHERE mail_search MATCH ?%1)").arg(first + 1);
    if (query.exact)
        return candidates;
    // The index holds no positions, so a row can have the terms without having the searched text.
    // The second test removes such rows and runs on the candidates instead of on the whole table.
    return candidates + QStringLiteral(" AND ") + exact;
}

void bind_search_condition(Statement& statement, const QString& search, bool use_index, int first)
{
    const search_tokens::IndexQuery query = search_tokens::index_query(search.toStdString());
    // Follows the same cases as search_condition(). The folded text is bound unless the MATCH
    // alone decides, as the condition then has no place for it.
    if (!use_index || query.match.empty() || !query.exact)
        statement.bind(first, folded_search(search));
    // Skipped when the condition has no MATCH: SQLite reports an error for a parameter number
    // above the highest one in the statement.
    if (use_index && !query.match.empty())
        statement.bind(first + 1, QString::fromStdString(query.match));
}

QString folded_search(const QString& search)
{
    return QString::fromStdString(search_tokens::fold(search.toStdString()));
}

} // namespace store
