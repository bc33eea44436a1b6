#include "store/mails.h"

#include "store/csv.h"
#include "store/routing.h"
#include "store/schema.h"
#include "store/search_index.h"
#include "store/search_tokens.h"
#include "store/text.h"

#include <QStringList>
#include <algorithm>
#include <set>

namespace store {

const char* const detail::INSERT_MAIL =
    "INSERT INTO received_mails (account_id, uid, sender_address, sender_name, subject,"
    " received_at, body, has_attachments, raw_bytes, is_read, folder_id, created_at, uid_validity, "
    "message_id, mailbox)"
    " SELECT ?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, 0, (SELECT id FROM folders WHERE id = ?10), ?11, ?12, ?13,"
    " coalesce(?14, 'INBOX')"
    " WHERE EXISTS (SELECT 1 FROM mail_accounts WHERE id = ?1)"
    " ON CONFLICT(account_id, mailbox, uid_validity, uid) DO NOTHING";

namespace {

// Every column of received_mails in table order, then the account's colour and address and the folder's
// name. The listing leaves body and raw_bytes out (NULL): it is rebuilt at every keystroke of the search
// box, no list row shows them, and reading every stored message would hold the read lock long enough to
// make the fetch's commits fail. The reading pane takes both from get_mail. A search still matches the
// body in SQL. Whether the mail was filed by hand comes last, read for the reading pane only: the
// listing's indexes do not hold it, and no list row shows it.
const char* const LISTING_COLUMNS =
    "SELECT m.id, m.account_id, m.uid, m.sender_address, m.sender_name, m.subject, m.received_at, NULL,"
    " m.has_attachments, NULL, m.is_read, m.folder_id, m.created_at, a.color, a.email, f.name, 0, NULL, NULL";
const char* const DETAIL_COLUMNS =
    "SELECT m.id, m.account_id, m.uid, m.sender_address, m.sender_name, m.subject, m.received_at, m.body,"
    " m.has_attachments, m.raw_bytes, m.is_read, m.folder_id, m.created_at, a.color, a.email, f.name,"
    " m.filed_by_hand, m.mailbox, (SELECT special_use FROM account_folders af"
    " WHERE af.account_id = m.account_id AND af.mailbox = m.mailbox)";
const char* const LISTING_JOIN = " FROM received_mails m JOIN mail_accounts a ON a.id = m.account_id"
                                 " LEFT JOIN folders f ON f.id = m.folder_id";

MailRow read_row(const Statement& row)
{
    MailRow mail;
    mail.id = row.int64(0);
    mail.account_id = row.int64(1);
    mail.uid = uid_from_text(row.text(2));
    mail.sender_address = row.text(3);
    mail.sender_name = row.optional_text(4);
    mail.subject = row.optional_text(5);
    mail.received_at = row.timestamp(6);
    mail.body = row.optional_text(7);
    mail.has_attachments = row.int64(8) != 0;
    mail.raw_bytes = row.blob(9);
    mail.is_read = row.int64(10) != 0;
    mail.folder_id = row.optional_int64(11);
    mail.created_at = row.timestamp(12);
    mail.account_color = row.text(13);
    mail.account_email = row.text(14);
    mail.folder_name = row.optional_text(15);
    mail.filed_by_hand = row.int64(16) != 0;
    if (!row.is_null(17))
        mail.mailbox = row.text(17);
    if (!row.is_null(18))
        mail.mailbox_use = row.text(18);
    return mail;
}

// The condition on the folder column `column` for a selector, with the folder id (if any) bound as ?1.
// A folder id selects the folder itself and its direct subfolders.
QString selector_condition(const FolderSelector& folder, const char* column)
{
    const QString name = QLatin1String(column);
    if (!folder)
        return QStringLiteral("1");
    if (*folder == FOLDER_NONE)
        return name + QStringLiteral(" IS NULL");
    return QStringLiteral("(%1 = ?1 OR %1 IN (SELECT id FROM folders WHERE parent_id = ?1))").arg(name);
}

void bind_selector(Statement& statement, const FolderSelector& folder)
{
    if (folder && *folder != FOLDER_NONE)
        statement.bind(1, *folder);
}

int count_where(const QString& condition, const FolderSelector& folder)
{
    Connection& db = get_connection();
    const QByteArray sql =
        (QStringLiteral("SELECT count(*) FROM received_mails WHERE ") + condition).toUtf8();
    Statement query(db, sql.constData());
    bind_selector(query, folder);
    query.step();
    return static_cast<int>(query.int64(0));
}

// The listing of `filter`. Paged: in (received_at, id) descending order, only rows after `after`, at most
// `limit` (all when 0). Otherwise by received_at descending alone, as the listing has always been.
// The search condition takes two parameters from here on (see search_condition).
constexpr int SEARCH_PARAMETER = 9;
constexpr int WINDOW_PARAMETER = 11;
// A page of a search first looks at this many times its size of the newest rows of the listing: a
// search that matches much of the mail (one character, a common word) fills its page there at the cost
// of a few hundred rows, where the index would hand over nearly every mail to be sorted by date.
constexpr int SEARCH_WINDOW_PAGES = 4;
// From this many index candidates on, a page is found walking the listing's order rather than sorting
// every candidate by date.
constexpr int SEARCH_WALK_CANDIDATES = 3000;
thread_local int t_walk_candidates = SEARCH_WALK_CANDIDATES;

// The conditions of `filter` and `after` on row `m`, but the search, with the parameters of
// bind_listing_conditions.
QString listing_conditions(const MailFilter& filter, const std::optional<ListingKey>& after)
{
    QString sql = selector_condition(filter.folder_id, "m.folder_id");
    if (!filter.date_from.isEmpty())
        sql += QStringLiteral(" AND m.received_at >= ?3");
    if (!filter.date_to.isEmpty())
        sql += QStringLiteral(" AND m.received_at < ?4");
    if (filter.account_id)
        sql += QStringLiteral(" AND m.account_id = ?5");
    if (after)
        sql += QStringLiteral(" AND (m.received_at, m.id) < (?6, ?7)");
    return sql;
}

void bind_listing_conditions(Statement& query, const MailFilter& filter,
                             const std::optional<ListingKey>& after)
{
    bind_selector(query, filter.folder_id);
    if (!filter.date_from.isEmpty())
        query.bind(3, filter.date_from);
    if (!filter.date_to.isEmpty())
        query.bind(4, filter.date_to);
    if (filter.account_id)
        query.bind(5, *filter.account_id);
    if (after) {
        query.bind(6, after->received_at);
        query.bind(7, after->id);
    }
}

std::vector<MailRow> read_rows(Statement& query, int limit)
{
    std::vector<MailRow> mails;
    if (limit > 0)
        mails.reserve(static_cast<std::size_t>(limit));
    while (query.step())
        mails.push_back(read_row(query));
    return mails;
}

// The page of a search among the newest SEARCH_WINDOW_PAGES × limit rows of the listing, with the exact
// condition; nullopt when fewer than `limit` of them match (the page may then go on in older mail).
std::optional<std::vector<MailRow>> search_page_in_window(Connection& db, const MailFilter& filter,
                                                          const std::optional<ListingKey>& after, int limit)
{
    const QString sql =
        QLatin1String(LISTING_COLUMNS) + QLatin1String(LISTING_JOIN) +
        QStringLiteral(" WHERE m.id IN (SELECT m.id FROM received_mails m WHERE ") +
        listing_conditions(filter, after) +
        QStringLiteral(" ORDER BY m.received_at DESC, m.id DESC LIMIT ?%1) AND ").arg(WINDOW_PARAMETER) +
        search_condition(filter.search, false, SEARCH_PARAMETER) +
        QStringLiteral(" ORDER BY m.received_at DESC, m.id DESC LIMIT ?8");
    const QByteArray utf8 = sql.toUtf8();
    Statement query(db, utf8.constData());
    bind_listing_conditions(query, filter, after);
    bind_search_condition(query, filter.search, false, SEARCH_PARAMETER);
    query.bind(WINDOW_PARAMETER, qint64(limit) * SEARCH_WINDOW_PAGES);
    query.bind(8, limit);
    std::vector<MailRow> mails = read_rows(query, limit);
    if (static_cast<int>(mails.size()) < limit)
        return std::nullopt;
    return mails;
}

// Whether the index holds at least `count` candidates for `match`: reads no more of them than that.
bool has_candidates(Connection& db, const std::string& match, int count)
{
    Statement query(db, "SELECT count(*) FROM (SELECT rowid FROM mail_search WHERE mail_search MATCH ?1"
                        " LIMIT ?2)");
    query.bind(1, QString::fromStdString(match));
    query.bind(2, count);
    query.step();
    return query.int64(0) >= count;
}

// A page of a search through the index, at a cost that follows the page rather than the matches: the
// candidates come in the listing's order and each is confirmed (where the index alone does not decide)
// and read only until the page is full. Few candidates are looked up by id and sorted; many are taken
// walking the listing's date order, each checked against the candidate set, so that a query most mail
// holds stops after a page's worth of rows. Nullopt when the index cannot see the text.
std::optional<std::vector<MailRow>> indexed_search_page(Connection& db, const MailFilter& filter,
                                                        const std::optional<ListingKey>& after, int limit)
{
    const search_tokens::IndexQuery index = search_tokens::index_query(filter.search.toStdString());
    if (index.match.empty())
        return std::nullopt;
    const bool walk = has_candidates(db, index.match, t_walk_candidates);
    // Walking: the date order of the listing, each row's id looked up in the candidate set (the "+"
    // keeps the set from driving the query). Few: the candidates drive (CROSS JOIN fixes the order),
    // each row found by its id, then sorted.
    const QString match =
        QStringLiteral("SELECT rowid FROM mail_search WHERE mail_search MATCH ?%1").arg(SEARCH_PARAMETER + 1);
    const QString order_sql =
        (walk ? QStringLiteral("SELECT m.id FROM received_mails m WHERE +m.id IN (%1) AND ").arg(match)
              : QStringLiteral("SELECT m.id FROM (%1) c CROSS JOIN received_mails m ON m.id = c.rowid WHERE ")
                    .arg(match)) +
        listing_conditions(filter, after) + QStringLiteral(" ORDER BY m.received_at DESC, m.id DESC");
    const QByteArray order_utf8 = order_sql.toUtf8();
    Statement in_order(db, order_utf8.constData());
    bind_listing_conditions(in_order, filter, after);
    in_order.bind(SEARCH_PARAMETER + 1, QString::fromStdString(index.match));

    QString row_sql =
        QLatin1String(LISTING_COLUMNS) + QLatin1String(LISTING_JOIN) + QStringLiteral(" WHERE m.id = ?1");
    if (!index.exact)
        row_sql += QStringLiteral(" AND ") + search_condition(filter.search, false, 2);
    const QByteArray row_utf8 = row_sql.toUtf8();
    Statement row(db, row_utf8.constData());
    const QString folded = folded_search(filter.search);

    std::vector<MailRow> mails;
    mails.reserve(static_cast<std::size_t>(limit));
    while (static_cast<int>(mails.size()) < limit && in_order.step()) {
        row.bind(1, in_order.int64(0));
        if (!index.exact)
            row.bind(2, folded);
        if (row.step())
            mails.push_back(read_row(row));
        row.reset();
    }
    return mails;
}

std::vector<MailRow> read_listing(Connection& db, const MailFilter& filter,
                                  const std::optional<ListingKey>& after, int limit, bool paged)
{
    // Only fixed fragments go into the text; every value is bound. The search is a substring search of
    // the folded texts (search_tokens::fold: width forms and ASCII case) in which % and _ are themselves.
    const bool use_index = !filter.search.isEmpty() && has_search_index(db);
    const std::optional<ListingKey> key = paged ? after : std::nullopt;
    if (use_index && limit > 0) {
        if (std::optional<std::vector<MailRow>> page = search_page_in_window(db, filter, key, limit))
            return std::move(*page);
        if (std::optional<std::vector<MailRow>> page = indexed_search_page(db, filter, key, limit))
            return std::move(*page);
    }
    QString sql = QLatin1String(LISTING_COLUMNS) + QLatin1String(LISTING_JOIN) + QStringLiteral(" WHERE ") +
                  listing_conditions(filter, key);
    if (!filter.search.isEmpty())
        sql += QStringLiteral(" AND ") + search_condition(filter.search, use_index, SEARCH_PARAMETER);
    sql += paged ? QStringLiteral(" ORDER BY m.received_at DESC, m.id DESC")
                 : QStringLiteral(" ORDER BY m.received_at DESC");
    if (limit > 0)
        sql += QStringLiteral(" LIMIT ?8");

    const QByteArray utf8 = sql.toUtf8();
    Statement query(db, utf8.constData());
    bind_listing_conditions(query, filter, key);
    if (!filter.search.isEmpty())
        bind_search_condition(query, filter.search, use_index, SEARCH_PARAMETER);
    if (limit > 0)
        query.bind(8, limit);
    return read_rows(query, limit);
}

bool is_ascii_digits(const QString& text)
{
    if (text.isEmpty())
        return false;
    for (const QChar c : text) {
        if (c < u'0' || c > u'9')
            return false;
    }
    return true;
}

} // namespace

detail::SearchWalkThreshold::SearchWalkThreshold(int candidates)
    : m_previous(t_walk_candidates)
{
    t_walk_candidates = candidates;
}

detail::SearchWalkThreshold::~SearchWalkThreshold()
{
    t_walk_candidates = m_previous;
}

// Runs on the fetch thread.
std::optional<qint64> save_mail(qint64 account_id, quint64 uid, const QString& sender_address,
                                const QString& sender_name, const std::optional<QString>& subject,
                                const timestamp::Timestamp& received_at, const std::optional<QString>& body,
                                bool has_attachments, const QByteArray& raw_bytes)
{
    const std::optional<qint64> folder =
        determine_folder_for_mail(sender_address, subject.value_or(QString()), body.value_or(QString()));

    // One statement (see detail::INSERT_MAIL). Empty texts are bound as empty text, never as NULL.
    Connection& db = get_connection();
    Statement insert(db, detail::INSERT_MAIL);
    insert.bind(1, account_id);
    insert.bind(2, uid_text(uid));
    insert.bind(3, sender_address);
    insert.bind(4, sender_name);
    insert.bind(5, subject);
    insert.bind(6, received_at);
    insert.bind(7, body);
    insert.bind(8, has_attachments);
    insert.bind_blob(9, raw_bytes);
    insert.bind(10, folder);
    insert.bind(11, local_timestamp());
    insert.bind(12, qint64(0));
    insert.bind_null(13);
    insert.run();
    if (db.changes() == 0)
        return std::nullopt;
    return db.last_insert_rowid();
}

// Runs on the fetch thread.
QSet<QString> get_seen_uids(qint64 account_id, std::optional<qint64> uid_validity, const QString& mailbox)
{
    Connection& db = get_connection();
    Statement query(db, "SELECT uid FROM received_mails WHERE account_id = ?1"
                        " AND (?2 IS NULL OR uid_validity = ?2) AND mailbox = ?3");
    query.bind(1, account_id);
    query.bind(2, uid_validity);
    query.bind(3, mailbox);
    return query.text_set();
}

std::vector<int> get_mail_years()
{
    // Year by year from the newest date down, one probe of the date index each, instead of reading every
    // mail's date: each probe takes the newest date below the start of the year found before. The result
    // is that of DISTINCT substr(received_at, 1, 4) in descending text order.
    Connection& db = get_connection();
    Statement newest(db, "SELECT max(received_at) FROM received_mails");
    Statement below(db, "SELECT max(received_at) FROM received_mails WHERE received_at < ?1");
    std::vector<int> years;
    Statement* probe = &newest;
    while (probe->step() && !probe->is_null(0)) {
        // The first four characters, as substr counts them (a pair of UTF-16 units is one).
        const QList<uint> characters = probe->text(0).toUcs4();
        const QString year = QString::fromUcs4(reinterpret_cast<const char32_t*>(characters.constData()),
                                               std::min<qsizetype>(4, characters.size()));
        if (is_ascii_digits(year))
            years.push_back(year.toInt());
        if (year.isEmpty())
            break;
        probe->reset();
        below.bind(1, year);
        probe = &below;
    }
    return years;
}

std::vector<MailRow> get_mails(const MailFilter& filter)
{
    return read_listing(get_connection(), filter, std::nullopt, 0, false);
}

std::vector<MailRow> get_mails(Connection& db, const MailFilter& filter, int limit)
{
    return read_listing(db, filter, std::nullopt, limit, false);
}

std::vector<MailRow> get_mail_page(const MailFilter& filter, const std::optional<ListingKey>& after,
                                   int limit)
{
    return read_listing(get_connection(), filter, after, limit, true);
}

std::optional<MailRow> get_mail(qint64 mail_id)
{
    Connection& db = get_connection();
    const QByteArray sql = QByteArray(DETAIL_COLUMNS) + LISTING_JOIN + " WHERE m.id = ?1";
    Statement query(db, sql.constData());
    query.bind(1, mail_id);
    if (!query.step())
        return std::nullopt;
    return read_row(query);
}

void mark_read(qint64 mail_id)
{
    Connection& db = get_connection();
    Statement update(db, "UPDATE received_mails SET is_read = 1 WHERE id = ?1");
    update.bind(1, mail_id);
    update.run();
}

void set_mails_read(const QList<qint64>& mail_ids, bool read)
{
    Connection& db = get_connection();
    Transaction tx(db);
    Statement update(db, "UPDATE received_mails SET is_read = ?1 WHERE id = ?2");
    for (qint64 id : mail_ids) {
        update.bind(1, read);
        update.bind(2, id);
        update.run();
        update.reset();
    }
    tx.commit();
}

void mark_folder_read(FolderSelector folder_id)
{
    Connection& db = get_connection();
    const QByteArray sql = (QStringLiteral("UPDATE received_mails SET is_read = 1 WHERE is_read = 0 AND ") +
                            selector_condition(folder_id, "folder_id"))
                               .toUtf8();
    Statement update(db, sql.constData());
    bind_selector(update, folder_id);
    update.run();
}

void delete_mail(qint64 mail_id)
{
    Connection& db = get_connection();
    Transaction tx(db, Transaction::Mode::Immediate);
    // The UID is recorded first and in the same transaction: a fetch never sees the mail neither stored
    // nor deleted.
    Statement record(db, "INSERT OR IGNORE INTO deleted_uids (account_id, uid, deleted_at, mailbox)"
                         " SELECT account_id, uid, ?2, mailbox FROM received_mails WHERE id = ?1");
    record.bind(1, mail_id);
    record.bind(2, local_timestamp());
    record.run();
    Statement remove(db, "DELETE FROM received_mails WHERE id = ?1");
    remove.bind(1, mail_id);
    remove.run();
    tx.commit();
}

QSet<QString> get_deleted_uids(qint64 account_id, const QString& mailbox)
{
    Connection& db = get_connection();
    Statement query(db, "SELECT uid FROM deleted_uids WHERE account_id = ?1 AND mailbox = ?2");
    query.bind(1, account_id);
    query.bind(2, mailbox);
    return query.text_set();
}

int get_unread_count(FolderSelector folder_id, bool exclude_muted)
{
    QString condition;
    if (!exclude_muted || folder_id == FOLDER_NONE) {
        condition = selector_condition(folder_id, "folder_id");
    } else if (!folder_id) {
        // Unsorted mail, or mail whose folder is not muted.
        condition = QStringLiteral("(folder_id IS NULL OR folder_id NOT IN"
                                   " (SELECT id FROM folders WHERE is_muted <> 0))");
    } else {
        // The folder and its direct subfolders, less every muted one (the folder itself included):
        // muting covers a folder's own mail only.
        condition = QStringLiteral("((folder_id = ?1 AND NOT EXISTS"
                                   " (SELECT 1 FROM folders WHERE id = ?1 AND is_muted <> 0))"
                                   " OR folder_id IN (SELECT id FROM folders WHERE parent_id = ?1"
                                   " AND is_muted = 0))");
    }
    return count_where(QStringLiteral("is_read = 0 AND ") + condition, folder_id);
}

int get_mail_count(FolderSelector folder_id)
{
    return count_where(selector_condition(folder_id, "folder_id"), folder_id);
}

SidebarCounts get_folder_counts()
{
    Connection& db = get_connection();
    // Mail by the folder id it carries, which may name a folder deleted since (such mail is in no
    // folder's count, is not unsorted, and still counts in "all").
    std::map<std::optional<qint64>, FolderCounts> by_folder;
    {
        Statement query(db, "SELECT folder_id, count(*), sum(is_read = 0) FROM received_mails"
                            " GROUP BY folder_id");
        while (query.step())
            by_folder[query.optional_int64(0)] = {static_cast<int>(query.int64(2)),
                                                  static_cast<int>(query.int64(1))};
    }
    struct FolderInfo
    {
        std::optional<qint64> parent_id;
        bool muted = false;
    };
    std::map<qint64, FolderInfo> folders;
    std::map<qint64, std::vector<qint64>> children;
    {
        Statement query(db, "SELECT id, parent_id, is_muted FROM folders");
        while (query.step()) {
            const qint64 id = query.int64(0);
            const std::optional<qint64> parent = query.optional_int64(1);
            folders[id] = {parent, query.int64(2) != 0};
            if (parent)
                children[*parent].push_back(id);
        }
    }
    const auto counts_of = [&](qint64 id) {
        const auto found = by_folder.find(id);
        return found == by_folder.end() ? FolderCounts{} : found->second;
    };

    SidebarCounts result;
    for (const auto& [folder_id, counts] : by_folder) {
        result.all.total += counts.total;
        const auto folder = folder_id ? folders.find(*folder_id) : folders.end();
        if (folder == folders.end() || !folder->second.muted)
            result.all.unread += counts.unread;
    }
    if (const auto unsorted = by_folder.find(std::nullopt); unsorted != by_folder.end())
        result.unsorted = unsorted->second;
    for (const auto& [id, info] : folders) {
        // A selector covers the folder and its direct subfolders, each once (a folder listed as its own
        // parent included); a root's unread count leaves out every muted one, the root itself included.
        std::set<qint64> selected{id};
        const auto found = children.find(id);
        if (found != children.end())
            selected.insert(found->second.cbegin(), found->second.cend());
        const bool exclude_muted = !info.parent_id;
        FolderCounts& counts = result.folders[id];
        for (qint64 member : selected) {
            const FolderCounts member_counts = counts_of(member);
            counts.total += member_counts.total;
            if (!exclude_muted || !folders.at(member).muted)
                counts.unread += member_counts.unread;
        }
    }
    return result;
}

int export_mail_log_csv(const QString& path)
{
    const std::vector<MailRow> mails = get_mails();
    std::vector<QStringList> rows;
    rows.reserve(mails.size() + 1);
    rows.push_back({QStringLiteral("受信日時"), QStringLiteral("送信元アドレス"), QStringLiteral("送信元名"),
                    QStringLiteral("件名"), QStringLiteral("アカウント")});
    for (const MailRow& mail : mails) {
        rows.push_back({mail.received_at.to_stored(), mail.sender_address,
                        mail.sender_name.value_or(QString()), mail.subject.value_or(QString()),
                        mail.account_email});
    }
    // Subjects and names come from strangers: guard them against being run as spreadsheet formulas.
    write_file_atomically(path, csv_encode(rows, CsvGuard::Formula));
    return static_cast<int>(mails.size());
}

QSet<qint64> get_unread_mail_ids()
{
    Connection& db = get_connection();
    Statement query(db, "SELECT id FROM received_mails WHERE is_read = 0");
    QSet<qint64> ids;
    while (query.step())
        ids.insert(query.int64(0));
    return ids;
}

} // namespace store
