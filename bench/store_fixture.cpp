/*
 * Fills a new store with repeatable benchmark data and keeps every finished store for reuse until
 * the process ends. Accounts go in first, then folders, whitelist entries and mails, because later
 * rows refer to the ids of earlier ones. Senders, dates and folder choices follow from loop
 * counters, so rows of different tables match up. Texts and sizes come from one seeded generator,
 * so adding, removing or reordering a draw changes all data drawn after it.
 */
#include "store_fixture.h"

#include "store/schema.h"
#include "store/sqlite.h"
#include "support/mail_rows.h"

#include <map>
#include <memory>
#include <optional>
#include <string>

namespace bench {

// Must stay out of WORDS and RULE_WORDS: only the subjects that get it on purpose may match, or
// the share of hits changes.
const QString SEARCH_TEXT = QStringLiteral("見積書");

namespace {

constexpr int ROOTS = 20;
constexpr int SUBFOLDERS_PER_ROOT = 3;
constexpr int RULES_PER_SUBFOLDER = 5;
constexpr int WHITELIST_ENTRIES = 200; // 20 domain entries, 180 addresses

const char* const WORDS[] = {
    "お世話になっております。",
    "ご確認のほど",
    "よろしくお願いいたします。",
    "本日の会議について",
    "添付の資料をご覧ください。",
    "来週の予定",
    "請求書を送付します。",
    "納品日",
    "打ち合わせ",
    "プロジェクト",
    "進捗報告",
    "ご連絡",
    "変更点",
    "担当者",
    "お問い合わせ",
    "schedule",
    "meeting",
    "report",
    "invoice",
    "update",
    "release",
    "今月",
    "先日は",
    "ありがとうございました。",
    "以下の通り",
    "ご検討",
    "仕様",
    "不具合",
    "対応",
    "完了しました。",
    "\n",
};
const char* const RULE_WORDS[] = {"請求",   "納品", "会議", "進捗", "release", "update",  "不具合",  "予定",
                                  "report", "仕様", "対応", "変更", "担当",    "invoice", "schedule"};

void insert_folders(store::Connection& db, std::vector<qint64>& roots, std::vector<qint64>& all)
{
    store::Statement folder(db, "INSERT INTO folders (name, parent_id, sort_order, is_muted, created_at)"
                                " VALUES (?1, ?2, ?3, ?4, '2024-01-01T00:00:00')");
    store::Statement rule(db, "INSERT INTO folder_keywords (subfolder_id, keyword, match_field)"
                              " VALUES (?1, ?2, ?3)");
    // Indexed by k, so it needs at least RULES_PER_SUBFOLDER entries.
    const char* const fields[] = {"subject", "subject", "body", "from", "subject"};
    for (int r = 0; r < ROOTS; ++r) {
        folder.bind(1, QStringLiteral("取引先%1").arg(r));
        folder.bind(2, std::optional<qint64>());
        folder.bind(3, r);
        folder.bind(4, r % 5 == 0); // some muted roots
        folder.run();
        folder.reset();
        const qint64 root = db.last_insert_rowid();
        roots.push_back(root);
        all.push_back(root);
        for (int s = 0; s < SUBFOLDERS_PER_ROOT; ++s) {
            folder.bind(1, QStringLiteral("分類%1").arg(s));
            folder.bind(2, root);
            folder.bind(3, s);
            folder.bind(4, false);
            folder.run();
            folder.reset();
            const qint64 sub = db.last_insert_rowid();
            all.push_back(sub);
            for (int k = 0; k < RULES_PER_SUBFOLDER; ++k) {
                rule.bind(1, sub);
                // The step of 5 per subfolder equals the number of rules, so the three subfolders
                // of a root share out all 15 words without repeats. Root 0 gets words 0-4, 5-9 and
                // 10-14; root 1 starts one word later and wraps round.
                rule.bind(2, QString::fromUtf8(RULE_WORDS[(r + s * 5 + k) % std::size(RULE_WORDS)]));
                rule.bind(3, QString::fromUtf8(fields[k]));
                rule.run();
                rule.reset();
            }
        }
    }
}

void insert_whitelist(store::Connection& db, Generator& gen, const std::vector<qint64>& roots)
{
    store::Statement entry(db, "INSERT INTO whitelist (address, display_name, created_at)"
                               " VALUES (?1, NULL, '2024-01-01T00:00:00')");
    store::Statement assign(db, "INSERT INTO whitelist_folders (whitelist_id, folder_id) VALUES (?1, ?2)");
    for (int i = 0; i < WHITELIST_ENTRIES; ++i) {
        // Domain entries assigned to their root; half of the addresses assigned too.
        const bool domain = i < ROOTS;
        entry.bind(1, domain ? QStringLiteral("@partner%1.example.co.jp").arg(i) : gen.sender(i - ROOTS));
        entry.run();
        entry.reset();
        if (domain || i % 2 == 0) {
            assign.bind(1, db.last_insert_rowid());
            // The remainder is also the partner number in the address, so an address lands in the
            // same root as its domain entry. Entry 42 is sender(22), user22@partner2, and goes to
            // root 2, as does entry 2.
            assign.bind(2, roots[static_cast<std::size_t>(i % ROOTS)]);
            assign.run();
            assign.reset();
        }
    }
}

void insert_mails(store::Connection& db, Generator& gen, const std::vector<qint64>& all, int mails)
{
    test_support::MailInserter insert(db);
    for (int i = 0; i < mails; ++i) {
        const QString subject = QString::fromUtf8(RULE_WORDS[i % std::size(RULE_WORDS)]) +
                                (i % 100 == 7 ? SEARCH_TEXT : QString()) + gen.text(40);
        const QString body = gen.text(gen.between(2000, 5000));
        QByteArray raw =
            "From: " + gen.sender(i).toUtf8() + "\r\nSubject: =?UTF-8?B?...?=\r\n\r\n" + body.toUtf8();
        const int target = gen.between(10 * 1024, 50 * 1024);
        // One cut may come back short: the filler holds 78000 bytes, and a cut starting at 60000
        // finds only 18000 of them. The loop goes on until the message has exactly the target
        // size.
        while (raw.size() < target)
            raw += gen.filler.mid(gen.between(0, 60000), target - raw.size());
        // Account ids 1 and 2 are the two rows the constructor inserted. The day stays within
        // 1-28, so the date is valid in every month: mail 37 gets 2024-02-10T13:00 and account 2.
        // Year and account both hang on i % 2, so account 1 holds only mails of 2023.
        insert.insert({
            .account_id = 1 + i % 2,
            .uid = QString::number(i),
            .sender_address = gen.sender(i),
            .sender_name = QStringLiteral("送信者 %1").arg(i % 180),
            .subject = subject,
            .received_at = QStringLiteral("%1-%2-%3T%4:00:00+09:00")
                               .arg(2023 + i % 2)
                               .arg(1 + i % 12, 2, 10, QLatin1Char('0'))
                               .arg(1 + i % 28, 2, 10, QLatin1Char('0'))
                               .arg(i % 24, 2, 10, QLatin1Char('0')),
            .body = body,
            .has_attachments = i % 10 == 0,
            .raw_bytes = raw,
            .is_read = i % 3 != 0,
            .folder_id = all[static_cast<std::size_t>(i) % all.size()],
            .created_at = QStringLiteral("2024-01-01T00:00:00"),
        });
    }
}

} // namespace

Generator::Generator()
{
    const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (int line = 0; line < 1000; ++line) {
        // The remainder 64 leaves out the terminating null of the alphabet.
        for (int i = 0; i < 76; ++i)
            filler += alphabet[random() % 64];
        filler += "\r\n";
    }
}

QString Generator::text(int bytes)
{
    QString out;
    // The size is checked only after each batch of 40 words, so the result can be well over
    // `bytes`.
    while (out.toUtf8().size() < bytes) {
        for (int i = 0; i < 40; ++i)
            out += QString::fromUtf8(WORDS[random() % std::size(WORDS)]);
    }
    return out;
}

// Gives 180 different addresses, then repeats. As 180 is a multiple of ROOTS, a user keeps the
// same partner: index 200 gives user20@partner0, just as index 20 does.
QString Generator::sender(int index) const
{
    return QStringLiteral("user%1@partner%2.example.co.jp").arg(index % 180).arg(index % ROOTS);
}

StoreFixture::StoreFixture(int mails, bool indexed)
{
    // Has to come before the first store call, so that the database is created in this fixture's
    // own directory.
    activate();
    store::initialize_db();
    store::Connection& db = store::get_connection();
    store::Transaction tx(db);
    db.exec("INSERT INTO mail_accounts (email, password, imap_host, created_at) VALUES"
            " ('me@example.com', '__keyring__', 'imap.example.com', '2024-01-01T00:00:00'),"
            " ('work@example.com', '__keyring__', 'imap.example.com', '2024-01-01T00:00:00')");
    insert_folders(db, m_roots, m_all);
    insert_whitelist(db, m_gen, m_roots);
    insert_mails(db, m_gen, m_all, mails);
    // The store creates the index of the unread counts; the baseline measures without it.
    if (!indexed)
        db.exec("DROP INDEX received_mails_folder_read");
    tx.commit();
}

void StoreFixture::activate() const
{
    qputenv("APPDATA", m_dir.path().toUtf8());
}

StoreFixture& store_fixture(int mails, const char* purpose, bool indexed)
{
    static std::map<std::string, std::unique_ptr<StoreFixture>> fixtures;
    // `indexed` is not part of the key: the first call for a purpose and size decides it, so a
    // fixture without the index needs a purpose of its own. A purpose should not end in a digit,
    // since "a1" with 0 mails and "a" with 10 give the same key.
    std::unique_ptr<StoreFixture>& slot = fixtures[std::string(purpose) + std::to_string(mails)];
    if (!slot)
        slot = std::make_unique<StoreFixture>(mails, indexed);
    // Needed for a reused fixture too, as another one may have redirected APPDATA since.
    slot->activate();
    return *slot;
}

} // namespace bench
