// Search benchmarks: one keystroke of the search box through the real listing query (the full-text index
// and the substring confirmation) beside the scan of every row it replaced, measured in the same run over
// the same database; the command-line search as a whole process; the index's size on disk and what its
// triggers add to storing a mail.
//
// The fixture is its own data directory per size, filled through the store's schema (so the triggers
// index every mail as the fetch would): 2 accounts, 20 folders, mails with a subject of a few words and a
// body of 500-1,500 characters of generated Japanese text (kanji compounds, katakana and Latin words from
// Zipf vocabularies, kana endings), a raw message of 4 KB.

#include "store/mail_batches.h"
#include "store/mails.h"
#include "store/schema.h"
#include "store/search_index.h"
#include "store/search_tokens.h"
#include "store/sqlite.h"
#include "store/text.h"
#include "support/mail_rows.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cmath>
#include <map>
#include <memory>
#include <random>

namespace {

const char* const KANJI =
    "東京大阪会議見積書請求納品確認予定資料変更対応担当連絡報告進捗仕様不具合完了検討案件"
    "提出期限契約部署営業開発品質管理運用保守設計試験環境構築移行調整相談依頼回答承認手配"
    "発注受注在庫出荷配送価格費用予算実績計画目標課題改善効率作業工程日程時間場所参加出席";
const char* const ENDINGS[] = {"の",
                               "は",
                               "を",
                               "に",
                               "が",
                               "で",
                               "と",
                               "について",
                               "です。",
                               "ます。",
                               "をお願いいたします。",
                               "ください。",
                               "ございます。",
                               "いたしました。",
                               "、"};
const char* const KATAKANA =
    "アイウエオカキクケコサシスセソタチツテトナニヌネノハヒフヘホマミムメモヤユヨラリルレロワン"
    "ガギグゲゴザジズゼゾダデドバビブベボパピプペポャュョッー";
const char* const LATIN = "abcdefghijklmnopqrstuvwxyz";

// A vocabulary of generated words with Zipf frequencies (the word of rank r is drawn with weight 1/r).
class Vocabulary
{
public:
    Vocabulary(std::mt19937& random, const QString& letters, int size, int shortest, int longest)
    {
        std::vector<double> weights;
        for (int i = 0; i < size; ++i) {
            QString word;
            const int length = shortest + static_cast<int>(random() % (longest - shortest + 1));
            for (int k = 0; k < length; ++k)
                word += letters[static_cast<qsizetype>(random() % letters.size())];
            m_words.push_back(word);
            weights.push_back(1.0 / (i + 1));
        }
        m_pick = std::discrete_distribution<std::size_t>(weights.begin(), weights.end());
    }
    const QString& draw(std::mt19937& random) { return m_words[m_pick(random)]; }
    // The word of that rank or, when it is shorter than `length`, the next one at least that long.
    const QString& at_rank(std::size_t rank, int length = 1) const
    {
        std::size_t index = rank - 1;
        while (m_words[index].size() < length)
            ++index;
        return m_words[index];
    }

private:
    std::vector<QString> m_words;
    std::discrete_distribution<std::size_t> m_pick;
};

// Deterministic text: kanji compounds, katakana loan words and Latin words, each from its own Zipf
// vocabulary, joined by kana endings and punctuation, with a line break now and then.
class TextGenerator
{
public:
    TextGenerator()
        : m_kanji(m_random, QString::fromUtf8(KANJI), 4000, 2, 3)
        , m_katakana(m_random, QString::fromUtf8(KATAKANA), 2000, 3, 6)
        , m_latin(m_random, QString::fromUtf8(LATIN), 2000, 4, 9)
    {
    }

    QString text(int characters)
    {
        QString out;
        while (out.size() < characters) {
            const unsigned kind = m_random() % 10;
            if (kind < 6)
                out += m_kanji.draw(m_random);
            else if (kind < 8)
                out += m_katakana.draw(m_random);
            else
                out += QLatin1Char(' ') + m_latin.draw(m_random) + QLatin1Char(' ');
            out += QString::fromUtf8(ENDINGS[m_random() % std::size(ENDINGS)]);
            if (m_random() % 12 == 0)
                out += QLatin1Char('\n');
        }
        return out;
    }
    int between(int low, int high) { return low + static_cast<int>(m_random() % (high - low + 1)); }
    const Vocabulary& kanji() const { return m_kanji; }
    const Vocabulary& katakana() const { return m_katakana; }
    const Vocabulary& latin() const { return m_latin; }

private:
    std::mt19937 m_random{20261221};
    Vocabulary m_kanji;
    Vocabulary m_katakana;
    Vocabulary m_latin;
};

class SearchFixture
{
public:
    SearchFixture(int mails, bool triggers)
    {
        activate();
        store::initialize_db();
        store::Connection& db = store::get_connection();
        if (!triggers)
            db.exec("DROP TRIGGER mail_search_insert; DROP TRIGGER mail_search_delete;"
                    " DROP TRIGGER mail_search_update");
        store::Transaction tx(db);
        db.exec("INSERT INTO mail_accounts (email, password, imap_host, created_at) VALUES"
                " ('me@example.com', '__keyring__', 'imap.example.com', '2024-01-01T00:00:00'),"
                " ('work@example.com', '__keyring__', 'imap.example.com', '2024-01-01T00:00:00')");
        for (int f = 0; f < 20; ++f)
            db.exec(QStringLiteral("INSERT INTO folders (name, created_at) VALUES ('取引先%1', '')")
                        .arg(f)
                        .toUtf8()
                        .constData());
        test_support::MailInserter insert(db);
        const QByteArray raw(4096, 'x');
        for (int i = 0; i < mails; ++i) {
            insert.insert({
                .account_id = 1 + i % 2,
                .uid = QString::number(i),
                .sender_address = QStringLiteral("user%1@partner%2.example.co.jp").arg(i % 180).arg(i % 20),
                .sender_name = QStringLiteral("送信者 %1").arg(i % 180),
                .subject = (i % 100 == 7 ? QStringLiteral("見積書 ") : QString()) + m_gen.text(20),
                .received_at = QStringLiteral("%1-%2-%3T%4:%5:00+09:00")
                                   .arg(2023 + i % 3)
                                   .arg(1 + i % 12, 2, 10, QLatin1Char('0'))
                                   .arg(1 + i % 28, 2, 10, QLatin1Char('0'))
                                   .arg(i % 24, 2, 10, QLatin1Char('0'))
                                   .arg(i % 60, 2, 10, QLatin1Char('0')),
                .body = m_gen.text(m_gen.between(500, 1500)),
                .raw_bytes = raw,
                .is_read = i % 3 != 0,
                .folder_id = 1 + i % 20,
                .created_at = QString(),
            });
        }
        tx.commit();
    }
    void activate() const { qputenv("APPDATA", m_dir.path().toUtf8()); }
    QString data_dir() const { return m_dir.path(); }
    TextGenerator& generator() { return m_gen; }

private:
    QTemporaryDir m_dir;
    TextGenerator m_gen;
};

SearchFixture& fixture(int mails, const char* purpose = "search", bool triggers = true)
{
    static std::map<std::pair<int, std::string>, std::unique_ptr<SearchFixture>> fixtures;
    auto& slot = fixtures[{mails, purpose}];
    if (!slot)
        slot = std::make_unique<SearchFixture>(mails, triggers);
    slot->activate();
    return *slot;
}

// Queries of 1, 2, 3 and 4+ characters in kana, kanji and Latin letters: fixed ones, and words of the
// generated vocabularies at a frequent, a middling and a rare rank (the rows counter shows how many
// mails each one matches).
struct Query
{
    const char* name;
    QString text;
};

std::vector<Query> queries()
{
    const TextGenerator vocabulary;
    return {
        {"1 kana の", QStringLiteral("の")},
        {"1 kanji 東", QStringLiteral("東")},
        {"1 latin r", QStringLiteral("r")},
        {"2 kanji rank 20", vocabulary.kanji().at_rank(20).left(2)},
        {"2 katakana rank 300", vocabulary.katakana().at_rank(300).left(2)},
        {"3 kanji 見積書", QStringLiteral("見積書")},
        {"3 latin rank 50", vocabulary.latin().at_rank(50).left(3)},
        {"4+ kana ございます", QStringLiteral("ございます")},
        {"4+ katakana rank 1000", vocabulary.katakana().at_rank(1000, 4)},
        {"4+ latin rank 300", vocabulary.latin().at_rank(300, 4)},
        {"4+ mixed, no match", QStringLiteral("見積書 deadline")},
        // Texts that a few to a fifth of the mail holds: too few to fill a page among the newest rows.
        {"2 katakana rank 30", vocabulary.katakana().at_rank(30).left(2)},
        {"2 kanji rank 100", vocabulary.kanji().at_rank(100).left(2)},
        {"3 katakana rank 10", vocabulary.katakana().at_rank(10, 3).left(3)},
        {"4 latin rank 5", vocabulary.latin().at_rank(5, 4).left(4)},
        {"1 latin q", QStringLiteral("q")},
    };
}

const std::vector<Query>& QUERIES()
{
    static const std::vector<Query> all = queries();
    return all;
}

QString query_of(const benchmark::State& state)
{
    return QUERIES()[static_cast<std::size_t>(state.range(1))].text;
}

void label(benchmark::State& state)
{
    const Query& query = QUERIES()[static_cast<std::size_t>(state.range(1))];
    state.SetLabel(std::string(query.name) + " \"" + query.text.toStdString() + "\"");
}

const char* const LISTING =
    "SELECT m.id, m.account_id, m.uid, m.sender_address, m.sender_name, m.subject, m.received_at,"
    " NULL, m.has_attachments, NULL, m.is_read, m.folder_id, m.created_at, a.color, a.email, f.name"
    " FROM received_mails m JOIN mail_accounts a ON a.id = m.account_id"
    " LEFT JOIN folders f ON f.id = m.folder_id";

// The listing's rows as the store builds them.
std::vector<store::MailRow> read_rows(store::Statement& query)
{
    std::vector<store::MailRow> mails;
    while (query.step()) {
        store::MailRow mail;
        mail.id = query.int64(0);
        mail.account_id = query.int64(1);
        mail.uid = store::uid_from_text(query.text(2));
        mail.sender_address = query.text(3);
        mail.sender_name = query.optional_text(4);
        mail.subject = query.optional_text(5);
        mail.received_at = query.timestamp(6);
        mail.has_attachments = query.int64(8) != 0;
        mail.is_read = query.int64(10) != 0;
        mail.folder_id = query.optional_int64(11);
        mail.created_at = query.timestamp(12);
        mail.account_color = query.text(13);
        mail.account_email = query.text(14);
        mail.folder_name = query.optional_text(15);
        mails.push_back(std::move(mail));
    }
    return mails;
}

// The keystroke as the search box runs it now.
void BM_SearchKeystroke(benchmark::State& state)
{
    fixture(static_cast<int>(state.range(0)));
    const QString search = query_of(state);
    std::size_t rows = 0;
    for (auto _ : state) {
        rows = store::get_mails({store::FOLDER_ALL, search, {}, {}, {}}).size();
        benchmark::DoNotOptimize(rows);
    }
    state.counters["rows"] = static_cast<double>(rows);
    label(state);
}

// The keystroke as the window's list runs it: the first page of the listing (the list model reads 300
// rows and the rest as the list scrolls).
void BM_SearchKeystrokeFirstPage(benchmark::State& state)
{
    fixture(static_cast<int>(state.range(0)));
    const store::MailFilter filter{store::FOLDER_ALL, query_of(state), QString(), QString(), std::nullopt};
    std::size_t rows = 0;
    for (auto _ : state) {
        rows = store::get_mail_page(filter, std::nullopt, 300).size();
        benchmark::DoNotOptimize(rows);
    }
    state.counters["rows"] = static_cast<double>(rows);
    label(state);
}

// The baseline of the first page: the page as it was found before the candidates came in the listing's
// order. The newest four pages' rows with the substring condition first; when that does not fill the
// page, every candidate of the index confirmed and sorted by date, the first 300 kept.
void BM_SearchKeystrokeFirstPageBefore(benchmark::State& state)
{
    fixture(static_cast<int>(state.range(0)));
    const QString search = query_of(state);
    QString pattern = QStringLiteral("%");
    for (const QChar c : search) {
        if (c == u'%' || c == u'_' || c == u'\\')
            pattern += QLatin1Char('\\');
        pattern += c;
    }
    pattern += QLatin1Char('%');
    const store::search_tokens::IndexQuery index = store::search_tokens::index_query(search.toStdString());
    const QString like =
        QStringLiteral("(m.subject LIKE ?2 ESCAPE '\\' OR m.sender_address LIKE ?2 ESCAPE '\\'"
                       " OR m.sender_name LIKE ?2 ESCAPE '\\' OR m.body LIKE ?2 ESCAPE '\\')");
    const QByteArray window = (QLatin1String(LISTING) +
                               QStringLiteral(" WHERE m.id IN (SELECT m.id FROM received_mails m ORDER BY"
                                              " m.received_at DESC, m.id DESC LIMIT 1200) AND ") +
                               like + QStringLiteral(" ORDER BY m.received_at DESC, m.id DESC LIMIT 300"))
                                  .toUtf8();
    const QByteArray indexed =
        (QLatin1String(LISTING) +
         QStringLiteral(" WHERE m.id IN (SELECT rowid FROM mail_search WHERE mail_search MATCH ?3)") +
         (index.exact ? QString() : QStringLiteral(" AND ") + like) +
         QStringLiteral(" ORDER BY m.received_at DESC, m.id DESC LIMIT 300"))
            .toUtf8();
    std::size_t rows = 0;
    for (auto _ : state) {
        store::Connection& db = store::get_connection();
        store::Statement first(db, window.constData());
        first.bind(2, pattern);
        rows = read_rows(first).size();
        if (rows < 300) {
            store::Statement second(db, indexed.constData());
            if (!index.exact)
                second.bind(2, pattern);
            second.bind(3, QString::fromStdString(index.match));
            rows = read_rows(second).size();
        }
        benchmark::DoNotOptimize(rows);
    }
    state.counters["rows"] = static_cast<double>(rows);
    label(state);
}

// The baseline: the listing query before the index, a LIKE over the four texts of every row, building
// the same rows.
void BM_SearchKeystrokeScan(benchmark::State& state)
{
    fixture(static_cast<int>(state.range(0)));
    const QString pattern = QStringLiteral("%") + query_of(state) + QStringLiteral("%");
    std::size_t rows = 0;
    for (auto _ : state) {
        store::Connection& db = store::get_connection();
        store::Statement query(
            db,
            "SELECT m.id, m.account_id, m.uid, m.sender_address, m.sender_name, m.subject, m.received_at,"
            " NULL, m.has_attachments, NULL, m.is_read, m.folder_id, m.created_at, a.color, a.email, f.name"
            " FROM received_mails m JOIN mail_accounts a ON a.id = m.account_id"
            " LEFT JOIN folders f ON f.id = m.folder_id WHERE 1 AND (m.subject LIKE ?2 OR"
            " m.sender_address LIKE ?2 OR m.sender_name LIKE ?2 OR m.body LIKE ?2)"
            " ORDER BY m.received_at DESC");
        query.bind(2, pattern);
        std::vector<store::MailRow> mails;
        while (query.step()) {
            store::MailRow mail;
            mail.id = query.int64(0);
            mail.account_id = query.int64(1);
            mail.uid = store::uid_from_text(query.text(2));
            mail.sender_address = query.text(3);
            mail.sender_name = query.optional_text(4);
            mail.subject = query.optional_text(5);
            mail.received_at = query.timestamp(6);
            mail.has_attachments = query.int64(8) != 0;
            mail.is_read = query.int64(10) != 0;
            mail.folder_id = query.optional_int64(11);
            mail.created_at = query.timestamp(12);
            mail.account_color = query.text(13);
            mail.account_email = query.text(14);
            mail.folder_name = query.optional_text(15);
            mails.push_back(std::move(mail));
        }
        rows = mails.size();
        benchmark::DoNotOptimize(rows);
    }
    state.counters["rows"] = static_cast<double>(rows);
    label(state);
}

void query_table(benchmark::internal::Benchmark* b)
{
    for (const int mails : {10000, 100000})
        for (int q = 0; q < static_cast<int>(QUERIES().size()); ++q)
            b->Args({mails, q});
    b->ArgNames({"mails", "query"});
}
BENCHMARK(BM_SearchKeystroke)->Apply(query_table)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchKeystrokeFirstPage)->Apply(query_table)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchKeystrokeFirstPageBefore)->Apply(query_table)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchKeystrokeScan)->Apply(query_table)->Unit(benchmark::kMillisecond)->Iterations(3);

// tsugumipost-cli search from start to exit: process start, read-only open, the search, the output.
void BM_CliSearch(benchmark::State& state)
{
    SearchFixture& f = fixture(static_cast<int>(state.range(0)));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("APPDATA"), f.data_dir());
    const QString search = query_of(state);
    QStringList arguments{QStringLiteral("search"), search};
    if (state.range(2) > 0)
        arguments << QStringLiteral("--limit") << QString::number(state.range(2));
    qint64 bytes = 0;
    for (auto _ : state) {
        QProcess cli;
        cli.setProcessEnvironment(environment);
        cli.start(QStringLiteral(TSUGUMIPOST_CLI_EXE), arguments);
        cli.waitForFinished(-1);
        bytes = cli.readAllStandardOutput().size();
        if (cli.exitCode() > 1)
            state.SkipWithError("tsugumipost-cli search failed");
    }
    state.counters["output_bytes"] = static_cast<double>(bytes);
    label(state);
}
BENCHMARK(BM_CliSearch)
    ->ArgsProduct({{10000, 100000}, {5, 3, 0}, {0, 200}})
    ->ArgNames({"mails", "query", "limit"})
    ->Unit(benchmark::kMillisecond);

// The baseline of `search TEXT --limit 200`: the limited listing as the command line read it before,
// every candidate of the index sorted by date and the first 200 kept, in the process.
void BM_LimitedListingBefore(benchmark::State& state)
{
    fixture(static_cast<int>(state.range(0)));
    const store::search_tokens::IndexQuery index =
        store::search_tokens::index_query(query_of(state).toStdString());
    const QByteArray sql = (QLatin1String(LISTING) +
                            QStringLiteral(" WHERE m.id IN (SELECT rowid FROM mail_search WHERE mail_search"
                                           " MATCH ?1) ORDER BY m.received_at DESC LIMIT 200"))
                               .toUtf8();
    std::size_t rows = 0;
    for (auto _ : state) {
        store::Connection db(store::db_path(), store::Connection::Access::ReadOnly);
        store::Statement query(db, sql.constData());
        query.bind(1, QString::fromStdString(index.match));
        rows = read_rows(query).size();
        benchmark::DoNotOptimize(rows);
    }
    state.counters["rows"] = static_cast<double>(rows);
    label(state);
}
BENCHMARK(BM_LimitedListingBefore)
    ->Args({100000, 0})
    ->ArgNames({"mails", "query"})
    ->Unit(benchmark::kMillisecond);

// The same limited listing through the store, in the process.
void BM_LimitedListing(benchmark::State& state)
{
    fixture(static_cast<int>(state.range(0)));
    const QString search = query_of(state);
    std::size_t rows = 0;
    for (auto _ : state) {
        store::Connection db(store::db_path(), store::Connection::Access::ReadOnly);
        rows = store::get_mails(db, {store::FOLDER_ALL, search, {}, {}, {}}, 200).size();
        benchmark::DoNotOptimize(rows);
    }
    state.counters["rows"] = static_cast<double>(rows);
    label(state);
}
BENCHMARK(BM_LimitedListing)->Args({100000, 0})->ArgNames({"mails", "query"})->Unit(benchmark::kMillisecond);

// Not a timing: the database and the index's share of it, in MiB, as counters.
void BM_IndexSize(benchmark::State& state)
{
    const SearchFixture& f = fixture(static_cast<int>(state.range(0)));
    double index_pages = 0;
    double page_size = 0;
    for (auto _ : state) {
        store::Connection& db = store::get_connection();
        store::Statement pages(db, "SELECT count(*) FROM dbstat WHERE name LIKE 'mail_search%'");
        pages.step();
        index_pages = static_cast<double>(pages.int64(0));
        store::Statement size(db, "PRAGMA page_size");
        size.step();
        page_size = static_cast<double>(size.int64(0));
    }
    const double mib = 1024.0 * 1024.0;
    state.counters["index_mib"] = index_pages * page_size / mib;
    state.counters["database_mib"] =
        static_cast<double>(QFileInfo(f.data_dir() + QStringLiteral("/ツグミポスト/tsugumipost.db")).size()) /
        mib;
}
BENCHMARK(BM_IndexSize)->Arg(10000)->Arg(100000)->ArgName("mails")->Iterations(1);

// The migration of a database from before the index: the whole index built from the stored mail, as
// at the first start after the update.
void BM_BuildIndex(benchmark::State& state)
{
    fixture(static_cast<int>(state.range(0)), "migration");
    for (auto _ : state) {
        state.PauseTiming();
        {
            store::Connection& db = store::get_connection();
            db.exec("DROP TRIGGER mail_search_insert; DROP TRIGGER mail_search_delete;"
                    " DROP TRIGGER mail_search_update; DROP TABLE mail_search");
        }
        state.ResumeTiming();
        store::Connection& db = store::get_connection();
        store::ensure_search_index(db);
    }
}
BENCHMARK(BM_BuildIndex)
    ->Arg(10000)
    ->Arg(100000)
    ->ArgName("mails")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// save_mail (routing, one commit) into 10,000 stored mails, with the index's triggers (arg 1) and
// without them (arg 0, the baseline).
void BM_SaveMailIndexed(benchmark::State& state)
{
    const bool triggers = state.range(0) != 0;
    SearchFixture& f = fixture(10000, triggers ? "save-indexed" : "save-plain", triggers);
    const QString body = f.generator().text(1000);
    const QByteArray raw(30 * 1024, 'x');
    static int uid = 1000000; // every call of the benchmark stores new mail
    for (auto _ : state) {
        benchmark::DoNotOptimize(store::save_mail(
            1, static_cast<quint64>(uid), QStringLiteral("user%1@partner.example.co.jp").arg(uid % 180),
            QStringLiteral("送信者"), QStringLiteral("進捗報告 %1").arg(uid),
            timestamp::Timestamp::from_stored(QStringLiteral("2024-05-01T10:00:00+09:00")), body, false,
            raw));
        ++uid;
    }
}
BENCHMARK(BM_SaveMailIndexed)->Arg(1)->Arg(0)->ArgName("triggers")->Unit(benchmark::kMillisecond);

// A fetch's 600 permitted mails stored in three batches of 200 (save_mails: routing, one transaction
// each) into 10,000 stored mails: indexed per batch (mode 1, the store's path), indexed row by row by
// the trigger (mode 2, the baseline), and into a store without the index's triggers (mode 0: what the
// index adds is the difference).
void BM_SaveBatches(benchmark::State& state)
{
    const int mode = static_cast<int>(state.range(0));
    SearchFixture& f = fixture(10000, mode == 0 ? "batches-plain" : "batches-indexed", mode != 0);
    std::vector<store::NewMail> mails;
    for (int i = 0; i < 600; ++i) {
        mails.push_back({0, QStringLiteral("user%1@partner.example.co.jp").arg(i % 180),
                         QStringLiteral("送信者"), QStringLiteral("進捗報告 %1").arg(i),
                         timestamp::Timestamp::from_stored(QStringLiteral("2024-05-01T10:00:00+09:00")),
                         f.generator().text(1000), false, QByteArray(30 * 1024, 'x'), QString()});
    }
    static quint64 uid = 2000000; // every run stores new mail, whichever fixture and call
    for (auto _ : state) {
        std::optional<store::detail::IndexEachRow> each_row;
        if (mode == 2)
            each_row.emplace();
        for (std::size_t batch = 0; batch < mails.size(); batch += 200) {
            std::vector<store::NewMail> part(mails.begin() + static_cast<std::ptrdiff_t>(batch),
                                             mails.begin() + static_cast<std::ptrdiff_t>(batch + 200));
            for (store::NewMail& mail : part)
                mail.uid = uid++;
            if (store::save_mails(1, part) != static_cast<int>(part.size()))
                state.SkipWithError("a batch was not stored whole");
        }
    }
}
BENCHMARK(BM_SaveBatches)->Arg(1)->Arg(2)->Arg(0)->ArgName("mode")->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
