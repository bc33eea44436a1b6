// The listing's search through the full-text index against the scan it replaces: the same rows in the
// same order for a generated Japanese corpus, while mail is stored, changed, moved and deleted, and
// after the index is built for a database that lacked it.
#include "store/accounts.h"
#include "store/mails.h"
#include "store/routing.h"
#include "store/schema.h"
#include "store/search_index.h"
#include "store/search_tokens.h"
#include "store/sqlite.h"
#include "store/store_error.h"
#include "support/mail_rows.h"
#include "support/qt_print.h"
#include "support/store_rows.h"
#include "support/temp_data_dir.h"

#include <QRegularExpression>
#include <QStringList>
#include <gtest/gtest.h>
#include <random>

using store::FOLDER_ALL;
using store::FOLDER_NONE;
using store::FolderSelector;
using store::search_tokens::Mode;
using test_support::insert_account;
using test_support::insert_folder;
using test_support::scalar;

namespace {

// ---- How text is cut into terms --------------------------------------------------------------------

struct SplitCase
{
    const char* name;
    const char* text;
    std::vector<std::string> document;
    std::vector<std::string> query;
};

void PrintTo(const SplitCase& row, std::ostream* out)
{
    *out << row.name;
}

const SplitCase SPLIT_CASES[] = {
    {"empty", "", {}, {}},
    {"one_character", "東", {"東"}, {"東"}},
    {"kanji_run", "東京都", {"東京", "京都", "都"}, {"東京", "京都"}},
    // ASCII letters fold to lower case, width forms as NFKC folds them; accented letters stay.
    {"ascii_folds", "HeLLo", {"he", "el", "ll", "lo", "o"}, {"he", "el", "ll", "lo"}},
    {"wide_folds_accented_stays", "ＡÉ", {"aÉ", "É"}, {"aÉ"}},
    {"wide_digits_and_signs", "１０％", {"10", "0%", "%"}, {"10", "0%"}},
    // A half-width voiced mark joins the kana before it, whatever its width.
    {"half_width_katakana", "ｻｰﾋﾞｽ", {"サー", "ービ", "ビス", "ス"}, {"サー", "ービ", "ビス"}},
    {"voiced_mark_on_full_width_kana", "カﾞﾊﾟ", {"ガパ", "パ"}, {"ガパ"}},
    {"voiced_mark_without_a_base", "ｰﾞ", {"ー\u3099", "\u3099"}, {"ー\u3099"}},
    {"hiragana_and_katakana_stay_apart", "かカ", {"かカ", "カ"}, {"かカ"}},
    {"spaces_separate", " a  bc\t\n", {"a", "bc", "c"}, {"a", "bc"}},
    {"ideographic_space_separates", "予定　表", {"予定", "定", "表"}, {"予定", "表"}},
    {"punctuation_joins", "100%_", {"10", "00", "0%", "%_", "_"}, {"10", "00", "0%", "%_"}},
    {"mixed_scripts", "Q3報告", {"q3", "3報", "報告", "告"}, {"q3", "3報", "報告"}},
    {"four_byte_character", "😀x", {"😀x", "x"}, {"😀x"}},
    // An invalid byte is a character of its own, so any stored text splits without failing.
    {"invalid_byte", "a\xff", {"a\xff", "\xff"}, {"a\xff"}},
};

class SearchTerms : public testing::TestWithParam<SplitCase>
{
};

std::vector<std::string> texts(const std::vector<store::search_tokens::Term>& terms)
{
    std::vector<std::string> out;
    for (const auto& term : terms)
        out.push_back(term.text);
    return out;
}

TEST_P(SearchTerms, splits_runs_into_bigrams)
{
    EXPECT_EQ(texts(store::search_tokens::split(GetParam().text, Mode::Document)), GetParam().document);
    EXPECT_EQ(texts(store::search_tokens::split(GetParam().text, Mode::Query)), GetParam().query);
}

INSTANTIATE_TEST_SUITE_P(Search, SearchTerms, testing::ValuesIn(SPLIT_CASES),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(SearchTermOffsets, point_at_the_original_bytes)
{
    const std::string text = "ABC 日本";
    for (const auto& term : store::search_tokens::split(text, Mode::Document)) {
        SCOPED_TRACE(term.text);
        const std::string original = text.substr(term.start, term.end - term.start);
        EXPECT_EQ(QString::fromStdString(original).toLower().toStdString(), term.text);
    }
}

TEST(SearchFold, folds_width_forms_and_ascii_case_only)
{
    const struct
    {
        const char* text;
        const char* folded;
        bool width_folds;
    } cases[] = {
        {"ＳＡＬＥ sale", "sale sale", true},
        {"ｻｰﾋﾞｽ", "サービス", true},
        {"ｶﾞｷﾞｸﾞ", "ガギグ", true},
        {"ﾎﾟｲﾝﾄ", "ポイント", true},
        {"Ｅメール", "eメール", true},
        {"予定　表", "予定 表", true}, // the ideographic space is a wide space
        {"Hello 東京", "hello 東京", false},
        {"ｶﾞ", "ガ", true},
        {"ひらがな", "ひらがな", false},
        {"Über", "Über", false},
        {"a\xff", "a\xff", false},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(store::search_tokens::fold(row.text), row.folded);
        EXPECT_EQ(store::search_tokens::width_folds(row.text), row.width_folds);
    }
}

TEST(SearchFold, unfolded_terms_are_the_earlier_builds_terms)
{
    const store::search_tokens::UnfoldedWidths unfolded;
    EXPECT_EQ(texts(store::search_tokens::split("ＡbｶﾞC", Mode::Document)),
              (std::vector<std::string>{"Ａb", "bｶ", "ｶﾞ", "ﾞc", "c"}));
    EXPECT_EQ(store::search_tokens::fold("ＡbC"), "Ａbc");
}

TEST(SearchIndexQuery, is_exact_only_for_one_run_of_up_to_two_characters)
{
    const struct
    {
        const char* search;
        const char* match;
        bool exact;
    } cases[] = {
        {"の", "\"の\" *", true},
        {"Ab", "\"ab\"", true},
        {"abc", "\"ab\" AND \"bc\"", false},
        {"abab", "\"ab\" AND \"ba\"", false}, // a repeated term is asked once
        {"a b", "\"a\" * AND \"b\" *", false},
        {"\"x", "\"\"\"x\"", true}, // a double quote inside a term is doubled
        {" \t　", "", false},       // nothing the index sees: the scan decides
        {"ＡＢ", "\"ab\"", true},   // width forms fold before the terms are cut
        {"ｶﾞ", "\"ガ\" *", true},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.search);
        const store::search_tokens::IndexQuery query = store::search_tokens::index_query(row.search);
        EXPECT_EQ(query.match, row.match);
        EXPECT_EQ(query.exact, row.exact);
    }
}

// ---- The index against the scan --------------------------------------------------------------------

// Pieces of generated text: kanji, hiragana, katakana (full and half width), Latin words in mixed case,
// full-width Latin and digits, punctuation, the characters LIKE gives a meaning, a double quote, white
// space of several kinds and a character outside the BMP.
const char* const PIECES[] = {
    "東京",   "京都",     "東京都",   "会議",     "請求書",     "見積",       "予定",   "報告",
    "日本語", "配信",     "の",       "を",       "とうきょう", "ございます", "です",   "メール",
    "テスト", "カタカナ", "ア",       "ー",       "ｶﾀｶﾅ",       "Hello",      "hello",  "HELLO",
    "world",  "Meeting",  "invoice",  "Q3",       "abc",        "ab",         "ＡＢＣ", "ａｂｃ",
    "１２３", "100",      "%",        "_",        "50%",        "a_b",        "\\",     "\"",
    "、",     "。",       "！",       "「",       "」",         "・",         "@",      ".",
    "-",      "😀",        "Ü",        "über",     " ",          "  ",         "\n",     "　",
    "\t",     "ｻｰﾋﾞｽ",    "サービス", "ＳＡＬＥ", "Sale",       "ｶﾞ",         "ガ",     "か",
};

QString generated_text(std::mt19937& random, int pieces, bool spaced)
{
    std::uniform_int_distribution<std::size_t> piece(0, std::size(PIECES) - 1);
    QString text;
    for (int i = 0; i < pieces; ++i) {
        if (spaced && i > 0 && random() % 3 == 0)
            text += QLatin1Char(' ');
        text += QString::fromUtf8(PIECES[piece(random)]);
    }
    return text;
}

struct Corpus
{
    qint64 first_account = 0;
    qint64 second_account = 0;
    qint64 root = 0;
    qint64 sub = 0;
};

const char* const ADDRESSES[] = {"taro.yamada@example.co.jp", "Hanako@Example.JP", "info@shop-100.example",
                                 "no_reply@mail.test", "news@メール.example"};

// Mail with unique dates within a year (mail of the same second comes in no given order), in two accounts, a
// folder, its subfolder and unsorted; some without subject, sender name or body.
void store_corpus(const Corpus& corpus, int mails, std::uint32_t seed, int year = 2024)
{
    std::mt19937 random(seed);
    for (int i = 0; i < mails; ++i) {
        const qint64 account = i % 3 == 0 ? corpus.second_account : corpus.first_account;
        const std::optional<QString> subject =
            i % 11 == 0 ? std::nullopt
                        : std::optional<QString>(generated_text(random, 1 + random() % 5, true));
        const std::optional<QString> body =
            i % 13 == 0 ? std::nullopt : std::optional<QString>(generated_text(random, random() % 30, true));
        const QString name = i % 4 == 0 ? QString() : generated_text(random, 1 + random() % 2, false);
        const QString address = QString::fromUtf8(ADDRESSES[random() % std::size(ADDRESSES)]);
        const QString date = QStringLiteral("%4-%1-%2T%3:00:00+09:00")
                                 .arg(1 + i % 12, 2, 10, QLatin1Char('0'))
                                 .arg(1 + (i / 12) % 28, 2, 10, QLatin1Char('0'))
                                 .arg(i / (12 * 28), 2, 10, QLatin1Char('0'))
                                 .arg(year);
        const std::optional<qint64> id =
            store::save_mail(account, test_support::uid_for(QString::number(i)), address, name, subject,
                             timestamp::Timestamp::from_stored(date), body, false, QByteArray("raw"));
        ASSERT_TRUE(id.has_value());
        if (i % 5 == 1)
            store::update_mail_folder(*id, corpus.root);
        else if (i % 5 == 2)
            store::update_mail_folder(*id, corpus.sub);
    }
}

// What a search compares, worked out apart from the store: NFKC (the width forms of the corpus are all
// it changes there), then ASCII letters to lower case, as LIKE folds them.
QString reference_fold(const QString& text)
{
    QString folded = text.normalized(QString::NormalizationForm_KC);
    for (QChar& c : folded) {
        if (c >= u'A' && c <= u'Z')
            c = QChar(c.unicode() - u'A' + u'a');
    }
    return folded;
}

// The scan the index replaces, each text compared folded, with % and _ taken literally: the ids in the
// listing's order, newest first; by_id: among equal dates the larger id first, as pages come.
std::vector<qint64> scanned_ids(const QString& search, FolderSelector folder, const QString& from,
                                const QString& to, std::optional<qint64> account, bool by_id = false)
{
    const QString needle = reference_fold(search);
    store::Connection& db = store::get_connection();
    store::Statement query(
        db, "SELECT m.id, m.subject, m.sender_address, m.sender_name, m.body FROM received_mails m WHERE"
            " (?2 IS NULL OR (?2 = -1 AND m.folder_id IS NULL)"
            "  OR m.folder_id = ?2 OR m.folder_id IN (SELECT id FROM folders WHERE parent_id = ?2))"
            " AND (?3 = '' OR m.received_at >= ?3) AND (?4 = '' OR m.received_at < ?4)"
            " AND (?5 IS NULL OR m.account_id = ?5)"
            " ORDER BY m.received_at DESC, CASE WHEN ?6 THEN m.id END DESC");
    query.bind(2, folder);
    query.bind(3, from);
    query.bind(4, to);
    query.bind(5, account);
    query.bind(6, by_id);
    std::vector<qint64> ids;
    while (query.step()) {
        bool found = false;
        for (int column = 1; column <= 4 && !found; ++column)
            found = !query.is_null(column) && reference_fold(query.text(column)).contains(needle);
        if (found)
            ids.push_back(query.int64(0));
    }
    return ids;
}

// Every page of the listing one after the other, as the window's list reads them while it scrolls.
std::vector<qint64> paged_ids(const QString& search, FolderSelector folder, const QString& from,
                              const QString& to, std::optional<qint64> account, int page_size)
{
    const store::MailFilter filter{folder, search, from, to, account};
    std::vector<qint64> ids;
    std::optional<store::ListingKey> after;
    for (;;) {
        const std::vector<store::MailRow> page = store::get_mail_page(filter, after, page_size);
        for (const store::MailRow& mail : page)
            ids.push_back(mail.id);
        if (static_cast<int>(page.size()) < page_size)
            return ids;
        after = store::ListingKey{page.back().received_at, page.back().id};
    }
}

// The listing the command line reads with --limit.
std::vector<qint64> limited_ids(const QString& search, FolderSelector folder, const QString& from,
                                const QString& to, std::optional<qint64> account, int limit)
{
    std::vector<qint64> ids;
    for (const store::MailRow& mail :
         store::get_mails(store::get_connection(), {folder, search, from, to, account}, limit))
        ids.push_back(mail.id);
    return ids;
}

std::vector<qint64> first_of(const std::vector<qint64>& ids, int count)
{
    return {ids.begin(), ids.begin() + std::min<std::ptrdiff_t>(count, std::ssize(ids))};
}

std::vector<qint64> listed_ids(const QString& search, FolderSelector folder = FOLDER_ALL,
                               const QString& from = QString(), const QString& to = QString(),
                               std::optional<qint64> account = std::nullopt)
{
    std::vector<qint64> ids;
    for (const store::MailRow& mail : store::get_mails({.folder_id = folder,
                                      .search = search,
                                      .date_from = from,
                                      .date_to = to,
                                      .account_id = account}))
        ids.push_back(mail.id);
    return ids;
}

// Queries of one to four characters and longer: kana, kanji, Latin in either case, infixes of words,
// mixed scripts, full width, the LIKE wildcards, white space inside and around, and one longer than any
// stored text.
const char* const QUERIES[] = {
    "の",      "東",       "京都",       "東京都",  "京都の", "とう",
    "きょう",  "カ",       "カタカ",     "ー",      "ｶ",      "ﾀｶﾅ",
    "a",       "A",        "ab",         "aB",      "abc",    "ell",
    "HEL",     "hello",    "lo w",       "lowo",    "world",  "Hello world",
    "invoice", "Q3報告",   "3報",        "Ｂ",      "ＡＢ",   "ａｂｃ",
    "１",      "100",      "%",          "_",       "50%",    "a_b",
    "0%",      "\\",       "\"",         "\"h",     "@",      "@example",
    ".co.jp",  "Hanako@",  "example.jp", "メール.", "😀",      "ü",
    "Ü",       "über",     "e",          "o\nw",    " の",    "の ",
    "　",      " ",        "です。",     "ます 東", "zzz",    "存在しない言葉",
    "ab%",     "%_",       "サービス",   "ｻｰﾋﾞｽ",   "ｻｰ",     "ﾋﾞ",
    "ビス",    "ＳＡＬＥ", "sale",       "ｓａ",    "ガ",     "ｶﾞ",
    "か",      "ﾞ",        "！",
};

class IndexedSearch : public test_support::StoreTest
{
protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        m_corpus.first_account = insert_account(QStringLiteral("first@example.jp"));
        m_corpus.second_account = insert_account(QStringLiteral("second@example.jp"));
        m_corpus.root = insert_folder(QStringLiteral("仕事"));
        m_corpus.sub = insert_folder(QStringLiteral("会議"), m_corpus.root);
    }

    // Every query of the table, alone and with each kind of condition, gives the scan's rows.
    void expect_same_as_scan(const char* stage)
    {
        SCOPED_TRACE(stage);
        const QString long_query = generated_text(m_long_random, 200, true);
        QStringList queries;
        for (const char* query : QUERIES)
            queries << QString::fromUtf8(query);
        queries << long_query;
        struct Condition
        {
            const char* name;
            FolderSelector folder;
            QString from;
            QString to;
            std::optional<qint64> account;
        };
        const Condition conditions[] = {
            {"all", FOLDER_ALL, {}, {}, std::nullopt},
            {"folder with subfolder", m_corpus.root, {}, {}, std::nullopt},
            {"unsorted", FOLDER_NONE, {}, {}, std::nullopt},
            {"dates", FOLDER_ALL, QStringLiteral("2024-03-01"), QStringLiteral("2024-09-01"), std::nullopt},
            {"account and folder", m_corpus.sub, {}, {}, m_corpus.second_account},
        };
        int matched = 0;
        for (const QString& query : queries) {
            for (const Condition& c : conditions) {
                SCOPED_TRACE(query.toStdString() + " / " + c.name);
                const std::vector<qint64> expected = scanned_ids(query, c.folder, c.from, c.to, c.account);
                ASSERT_EQ(listed_ids(query, c.folder, c.from, c.to, c.account), expected);
                matched += expected.empty() ? 0 : 1;
                // Pages first look among the newest rows and then go to the index, whose candidates
                // are sorted by date when few and taken walking the date order when many: every way,
                // a page at a time, gives the scan's rows, and a limited listing its first ones.
                const std::vector<qint64> in_order =
                    scanned_ids(query, c.folder, c.from, c.to, c.account, true);
                for (const int walk_from : {1, 1000000}) {
                    const store::detail::SearchWalkThreshold walk(walk_from);
                    for (const int page_size : {7, 40}) {
                        SCOPED_TRACE(testing::Message() << "page " << page_size << ", walk " << walk_from);
                        ASSERT_EQ(paged_ids(query, c.folder, c.from, c.to, c.account, page_size), in_order);
                        ASSERT_EQ(limited_ids(query, c.folder, c.from, c.to, c.account, page_size),
                                  first_of(in_order, page_size));
                    }
                }
            }
        }
        EXPECT_GT(matched, 0) << "the corpus matches some queries";
    }

    void expect_index_in_step()
    {
        store::Connection& db = store::get_connection();
        EXPECT_NO_THROW(db.exec("INSERT INTO mail_search (mail_search) VALUES ('integrity-check')"));
    }

    Corpus m_corpus;
    std::mt19937 m_long_random{7};
};

TEST_F(IndexedSearch, gives_the_rows_of_the_scan)
{
    store_corpus(m_corpus, 400, 1);
    expect_same_as_scan("stored");
    expect_index_in_step();
}

TEST_F(IndexedSearch, index_follows_inserts_updates_moves_and_deletes)
{
    store_corpus(m_corpus, 200, 2);
    std::mt19937 random(3);
    {
        store::Connection& db = store::get_connection();
        store::Statement update(db, "UPDATE received_mails SET subject = ?1, body = ?2, sender_name = ?3,"
                                    " sender_address = ?4 WHERE id % 7 = ?5");
        update.bind(1, generated_text(random, 3, true));
        update.bind(2, QStringLiteral("HELLO 東京都の会議 50%"));
        update.bind(3, QStringLiteral("山田 Taro"));
        update.bind(4, QStringLiteral("changed_@example.jp"));
        update.bind(5, 3);
        update.run();
        db.exec("UPDATE received_mails SET subject = NULL, body = NULL WHERE id % 7 = 4");
    }
    store::delete_mail(5);
    store::delete_mail(6);
    store::update_mail_folder(8, m_corpus.sub);
    store::update_mail_folder(9, std::nullopt);
    store::delete_account(m_corpus.second_account);
    const qint64 third = insert_account(QStringLiteral("third@example.jp"));
    m_corpus.second_account = third;
    Corpus more = m_corpus;
    more.first_account = third;
    store_corpus(more, 60, 4, 2025);
    expect_same_as_scan("changed");
    expect_index_in_step();
}

// Collects the store's log lines.
class LogLines
{
public:
    LogLines()
    {
        s_lines = &m_lines;
        m_previous = qInstallMessageHandler(&LogLines::handle);
    }
    ~LogLines()
    {
        qInstallMessageHandler(m_previous);
        s_lines = nullptr;
    }
    LogLines(const LogLines&) = delete;
    LogLines& operator=(const LogLines&) = delete;
    const QStringList& lines() const { return m_lines; }

private:
    static void handle(QtMsgType, const QMessageLogContext& context, const QString& message)
    {
        if (s_lines && QLatin1String(context.category) == QLatin1String("database"))
            s_lines->append(message);
    }
    static inline QStringList* s_lines = nullptr;
    QStringList m_lines;
    QtMessageHandler m_previous = nullptr;
};

// A database of the version before the index, which kept no schema version: the same tables and mail,
// no index and no triggers.
TEST_F(IndexedSearch, migration_builds_the_index_with_progress_in_the_log)
{
    {
        store::Connection& db = store::get_connection();
        db.exec("DROP TRIGGER mail_search_insert; DROP TRIGGER mail_search_delete;"
                " DROP TRIGGER mail_search_update; DROP TABLE mail_search; PRAGMA user_version = 0");
    }
    const int mails = 2 * store::SEARCH_INDEX_PROGRESS_STEP + 123;
    {
        store::Connection& db = store::get_connection();
        store::Transaction tx(db);
        test_support::MailInserter insert(db);
        std::mt19937 random(5);
        for (int i = 0; i < mails; ++i) {
            insert.insert({
                .account_id = i % 2 == 0 ? m_corpus.first_account : m_corpus.second_account,
                .uid = QString::number(i),
                .sender_address = QString::fromUtf8(ADDRESSES[i % std::size(ADDRESSES)]),
                .subject = generated_text(random, 3, true), // braced initialisers run in order
                .received_at = QStringLiteral("2023-01-01T00:00:00+09:00 %1").arg(i, 6, 10, QLatin1Char('0')),
                .body = generated_text(random, 8, true),
                .created_at = QString(),
            });
        }
        tx.commit();
    }
    store::Connection& db = store::get_connection();
    ASSERT_FALSE(store::has_search_index(db));

    LogLines log;
    std::vector<std::pair<qint64, qint64>> told;
    {
        const store::SearchIndexProgress progress(
            [&told](qint64 done, qint64 total) { told.emplace_back(done, total); });
        store::initialize_db();
    }
    const qint64 all = mails;
    EXPECT_EQ(told, (std::vector<std::pair<qint64, qint64>>{{0, all}, {5000, all}, {10000, all}, {all, all}}))
        << "start-up shows how far the build is";

    EXPECT_TRUE(store::has_search_index(db));
    const QString total = QString::number(mails);
    QStringList progress;
    for (const QString& line : log.lines()) {
        if (line.contains(QStringLiteral("検索索引を作成中")))
            progress << line;
    }
    EXPECT_EQ(progress, (QStringList{QStringLiteral("検索索引を作成中: 5000 / %1 件").arg(total),
                                     QStringLiteral("検索索引を作成中: 10000 / %1 件").arg(total),
                                     QStringLiteral("検索索引を作成中: %1 / %1 件").arg(total)}));
    EXPECT_EQ(
        scalar("SELECT count(*) FROM sqlite_master WHERE type = 'trigger' AND name LIKE 'mail_search_%'"), 3);
    expect_index_in_step();
    for (const char* query : {"の", "京都", "hello", "ell", "50%", "a_b", "@example"}) {
        SCOPED_TRACE(query);
        EXPECT_EQ(listed_ids(QString::fromUtf8(query)),
                  scanned_ids(QString::fromUtf8(query), FOLDER_ALL, {}, {}, std::nullopt));
    }

    // Once built, the index is left alone by later starts.
    LogLines again;
    store::initialize_db();
    EXPECT_FALSE(again.lines().join(QLatin1Char('\n')).contains(QStringLiteral("検索索引")));
}

// A read-only caller of a database without the index searches by the scan, with the same rows.
TEST_F(IndexedSearch, database_without_the_index_is_scanned_read_only)
{
    store_corpus(m_corpus, 80, 6);
    std::vector<qint64> indexed = listed_ids(QStringLiteral("京都"));
    {
        store::Connection& db = store::get_connection();
        db.exec("DROP TRIGGER mail_search_insert; DROP TRIGGER mail_search_delete;"
                " DROP TRIGGER mail_search_update; DROP TABLE mail_search");
    }
    store::Connection db(store::db_path(), store::Connection::Access::ReadOnly);
    std::vector<qint64> scanned;
    for (const store::MailRow& mail :
         store::get_mails(db, {store::FOLDER_ALL, QStringLiteral("京都"), {}, {}, {}}))
        scanned.push_back(mail.id);
    EXPECT_FALSE(indexed.empty());
    EXPECT_EQ(scanned, indexed);
    EXPECT_THROW(db.exec("DELETE FROM received_mails"), store::StoreError);
}

} // namespace
