#include "store/search_index.h"

#include "log/log_categories.h"
#include "store/search_tokenizer.h"
#include "store/search_tokens.h"

#include <QLoggingCategory>
#include <limits>

namespace store {

namespace {

const char* const TRIGGER_NAMES[] = {"mail_search_insert", "mail_search_delete", "mail_search_update"};

// The index keeps no copy of the texts (it reads them from received_mails when it must) and no
// positions: a query is a conjunction of terms, never a phrase.
const char* const CREATE_INDEX = "CREATE VIRTUAL TABLE mail_search USING fts5(subject, sender_name,"
                                 " sender_address, body, content='received_mails', content_rowid='id',"
                                 " tokenize='tsugumi_bigram', prefix='1', detail='none', columnsize=0)";

// A 'delete' must give the texts the row was indexed with: the old row's, before they change.
const char* const CREATE_TRIGGERS =
    "CREATE TRIGGER mail_search_insert AFTER INSERT ON received_mails BEGIN"
    " INSERT INTO mail_search (rowid, subject, sender_name, sender_address, body)"
    " VALUES (new.id, new.subject, new.sender_name, new.sender_address, new.body); END;"
    "CREATE TRIGGER mail_search_delete AFTER DELETE ON received_mails BEGIN"
    " INSERT INTO mail_search (mail_search, rowid, subject, sender_name, sender_address, body)"
    " VALUES ('delete', old.id, old.subject, old.sender_name, old.sender_address, old.body); END;"
    "CREATE TRIGGER mail_search_update AFTER UPDATE OF id, subject, sender_name, sender_address, body"
    " ON received_mails BEGIN"
    " INSERT INTO mail_search (mail_search, rowid, subject, sender_name, sender_address, body)"
    " VALUES ('delete', old.id, old.subject, old.sender_name, old.sender_address, old.body);"
    " INSERT INTO mail_search (rowid, subject, sender_name, sender_address, body)"
    " VALUES (new.id, new.subject, new.sender_name, new.sender_address, new.body); END;";

bool schema_has(Connection& db, const char* type, const char* name)
{
    Statement query(db, "SELECT 1 FROM sqlite_master WHERE type = ?1 AND name = ?2");
    query.bind(1, QString::fromLatin1(type));
    query.bind(2, QString::fromLatin1(name));
    return query.step();
}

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
    query.step();
    return query.int64(0);
}

// Indexes the stored mail in id order, a step of rows at a time, with a progress line after each.
void fill_index(Connection& db)
{
    const qint64 total = mail_count(db);
    qCInfo(lc_store).noquote() << QStringLiteral("検索索引を作成します: メール %1 件").arg(total);
    Statement step_end(db, "SELECT count(*), max(id) FROM"
                           " (SELECT id FROM received_mails WHERE id > ?1 ORDER BY id LIMIT ?2)");
    Statement insert(db, "INSERT INTO mail_search (rowid, subject, sender_name, sender_address, body)"
                         " SELECT id, subject, sender_name, sender_address, body FROM received_mails"
                         " WHERE id > ?1 AND id <= ?2");
    qint64 after = std::numeric_limits<qint64>::min();
    qint64 done = 0;
    while (true) {
        step_end.bind(1, after);
        step_end.bind(2, SEARCH_INDEX_PROGRESS_STEP);
        step_end.step();
        const qint64 rows = step_end.int64(0);
        const qint64 last = step_end.int64(1);
        step_end.reset();
        if (rows == 0)
            break;
        insert.bind(1, after);
        insert.bind(2, last);
        insert.run();
        insert.reset();
        done += rows;
        after = last;
        qCInfo(lc_store).noquote() << QStringLiteral("検索索引を作成中: %1 / %2 件").arg(done).arg(total);
    }
    qCInfo(lc_store).noquote() << QStringLiteral("検索索引を作成しました: %1 件").arg(done);
}

QString escaped_like_pattern(const QString& search)
{
    QString pattern = QStringLiteral("%");
    for (const QChar c : search) {
        if (c == u'%' || c == u'_' || c == u'\\')
            pattern += QLatin1Char('\\');
        pattern += c;
    }
    return pattern + QLatin1Char('%');
}

} // namespace

bool has_search_index(Connection& db)
{
    return index_complete(db);
}

void ensure_search_index(Connection& db)
{
    Transaction tx(db, Transaction::Mode::Immediate);
    if (index_complete(db))
        return;
    for (const char* trigger : TRIGGER_NAMES)
        db.exec(QByteArray("DROP TRIGGER IF EXISTS ").append(trigger).constData());
    db.exec("DROP TABLE IF EXISTS mail_search");
    db.exec(CREATE_INDEX);
    fill_index(db);
    db.exec(CREATE_TRIGGERS);
    tx.commit();
}

void add_search_triggers(Connection& db)
{
    db.exec(CREATE_TRIGGERS);
}

QString search_condition(const QString& search, bool use_index, int first)
{
    const QString exact =
        QStringLiteral("(m.subject LIKE ?%1 ESCAPE '\\' OR m.sender_address LIKE ?%1 ESCAPE '\\'"
                       " OR m.sender_name LIKE ?%1 ESCAPE '\\' OR m.body LIKE ?%1 ESCAPE '\\')")
            .arg(first);
    if (!use_index)
        return exact;
    const search_tokens::IndexQuery query = search_tokens::index_query(search.toStdString());
    if (query.match.empty())
        return exact;
    const QString candidates =
        QStringLiteral("m.id IN (SELECT rowid FROM mail_search WHERE mail_search MATCH ?%1)").arg(first + 1);
    if (query.exact)
        return candidates;
    return candidates + QStringLiteral(" AND ") + exact;
}

void bind_search_condition(Statement& statement, const QString& search, bool use_index, int first)
{
    const search_tokens::IndexQuery query = search_tokens::index_query(search.toStdString());
    if (!use_index || query.match.empty() || !query.exact)
        statement.bind(first, escaped_like_pattern(search));
    if (use_index && !query.match.empty())
        statement.bind(first + 1, QString::fromStdString(query.match));
}

} // namespace store
