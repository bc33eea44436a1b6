// Storing a fetch's mail in batches: routed as one mail at a time would be, each batch all or nothing.
#include "store/mail_batches.h"
#include "store/mails.h"
#include "store/routing.h"
#include "store/schema.h"
#include "store/sqlite.h"
#include "store/store_error.h"
#include "support/qt_print.h"
#include "support/store_rows.h"
#include "support/temp_data_dir.h"

#include <gtest/gtest.h>
#include <map>

using test_support::insert_account;
using test_support::insert_folder;
using test_support::insert_rule;
using test_support::insert_whitelist;
using test_support::scalar;

namespace {

// Builds a mail with every text present. The initialiser is positional, so it has to follow the
// field order of store::NewMail. The UID must be decimal text, since toULongLong turns anything
// else into 0. The raw bytes carry the UID, "raw 1" for UID 1, so a stored row can be matched to
// its source mail.
store::NewMail new_mail(const QString& uid, const QString& sender,
                        const QString& subject = QStringLiteral("件名"),
                        const QString& body = QStringLiteral("本文"))
{
    return {uid.toULongLong(),
            sender,
            QStringLiteral("名前"),
            subject,
            timestamp::Timestamp::from_stored(QStringLiteral("2026-01-01T10:00:00+09:00")),
            body,
            true,
            QByteArray("raw ") + uid.toUtf8(),
            QString()};
}

// Maps each stored mail's UID to its folder, with nullopt for an unsorted mail. A UID is unique
// only within an account, so this suits tests that store mail for one account; with more, a later
// row would overwrite an earlier one.
std::map<QString, std::optional<qint64>> folders_by_uid()
{
    std::map<QString, std::optional<qint64>> folders;
    for (const store::MailRow& row : store::get_mails())
        folders[QString::number(row.uid)] = row.folder_id;
    return folders;
}

class MailBatches : public test_support::StoreTest
{
protected:
    void SetUp() override
    {
        // The base class sets up first, because the account is inserted into the store that the
        // test uses.
        StoreTest::SetUp();
        m_account = insert_account(QStringLiteral("me@example.jp"));
    }
    qint64 m_account = 0;
};

// The decision of the batch, made from inputs read once, is the one save_mail makes for each mail.
TEST_F(MailBatches, each_mail_goes_where_the_single_mail_routing_sends_it)
{
    // Two root folders with their own subfolders, rules on subject, body and sender, and entries
    // for a domain, an address with a folder and an address without one. The mails below combine
    // these so that different routing paths are taken.
    const qint64 work = insert_folder(QStringLiteral("仕事"));
    const qint64 reports = insert_folder(QStringLiteral("報告"), work);
    const qint64 bills = insert_folder(QStringLiteral("請求"), work, 1);
    const qint64 family = insert_folder(QStringLiteral("家族"));
    const qint64 photos = insert_folder(QStringLiteral("写真"), family);
    insert_rule(reports, QStringLiteral("週報"));
    insert_rule(bills, QStringLiteral("invoice"), QStringLiteral("body"));
    insert_rule(bills, QStringLiteral("経理"), QStringLiteral("from"));
    insert_rule(photos, QStringLiteral("写真"));
    insert_whitelist(QStringLiteral("@corp.example"), std::nullopt, work);
    insert_whitelist(QStringLiteral("mama@home.example"), std::nullopt, family);
    insert_whitelist(QStringLiteral("friend@else.example")); // no folder: the rules of every subfolder

    const std::vector<store::NewMail> mails = {
        new_mail("1", "boss@corp.example", "今週の週報"),
        new_mail("2", "keiri@mail.corp.example", "お知らせ", "the invoice is attached"),
        new_mail("3", "x@corp.example", "雑談"),
        new_mail("4", "MAMA@home.example", "旅行の写真"),
        new_mail("5", "friend@else.example", "写真と週報"),
        new_mail("6", "friend@else.example", "こんにちは"),
        new_mail("7", "stranger@else.example", "週報"), // admitted by a keyword alone: unsorted
    };
    // The expected folders come from the single-mail routing, asked before anything is stored.
    // Dereferencing subject and body is allowed here because new_mail fills both.
    std::map<QString, std::optional<qint64>> expected;
    for (const store::NewMail& mail : mails) {
        expected[QString::number(mail.uid)] =
            store::determine_folder_for_mail(mail.sender_address, *mail.subject, *mail.body);
    }
    // Two destinations are pinned by hand. Without them, a routing that left every mail unsorted
    // would agree with itself and the comparison below would pass.
    ASSERT_EQ(expected.at("1"), reports) << "the fixture covers a subfolder rule";
    ASSERT_EQ(expected.at("3"), work);

    EXPECT_EQ(store::save_mails(m_account, mails), 7);
    // Comparing whole maps also catches a mail that is missing or stored under another UID.
    EXPECT_EQ(folders_by_uid(), expected);
    // get_mail takes the row id, which is not the UID, so the id is looked up first. The checks
    // that follow show that the batch stores the other columns too, not just the folder.
    const std::optional<store::MailRow> stored =
        store::get_mail(scalar("SELECT id FROM received_mails WHERE uid = '1'"));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->sender_name, QStringLiteral("名前"));
    EXPECT_EQ(stored->body, QStringLiteral("本文"));
    EXPECT_EQ(stored->has_attachments, 1);
    EXPECT_EQ(stored->raw_bytes, QByteArray("raw 1"));
}

TEST_F(MailBatches, a_uid_is_stored_once_and_nothing_for_a_deleted_account)
{
    ASSERT_TRUE(store::save_mail(
        m_account, 1, QStringLiteral("a@example.jp"), QString(), QStringLiteral("earlier run"),
        timestamp::Timestamp::from_stored(QStringLiteral("2026-01-01T10:00:00")), QString(), false, {}));
    // UID 1 is already stored and the second UID 2 repeats one in the same batch, so of three
    // mails only one is new. The return value counts rows stored, not mails passed in.
    EXPECT_EQ(store::save_mails(m_account, {new_mail("1", "a@example.jp"), new_mail("2", "a@example.jp"),
                                            new_mail("2", "b@example.jp")}),
              1);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM received_mails"), 2);
    // The earlier row keeps its subject: a repeated UID is skipped, not used to overwrite what is
    // there.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM received_mails WHERE subject = 'earlier run'"), 1);
    // Only one account exists, so the next id belongs to none. The call reports 0 instead of
    // throwing.
    EXPECT_EQ(store::save_mails(m_account + 1, {new_mail("3", "a@example.jp")}), 0);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM received_mails"), 2);
}

TEST_F(MailBatches, a_failure_inside_a_batch_stores_none_of_it)
{
    {
        store::Connection& db = store::get_connection();
        // The trigger refuses the last mail, after two acceptable ones. RAISE(ABORT) undoes only
        // the statement that hit it, so rows written by earlier statements of the batch disappear
        // only if save_mails rolls its transaction back.
        db.exec("CREATE TRIGGER refuse BEFORE INSERT ON received_mails WHEN NEW.uid = '3'"
                " BEGIN SELECT RAISE(ABORT, 'disk full'); END");
    }
    EXPECT_THROW(store::save_mails(m_account, {new_mail("1", "a@example.jp"), new_mail("2", "a@example.jp"),
                                               new_mail("3", "a@example.jp")}),
                 store::StoreError);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM received_mails"), 0);
}

// Every term of the index with the mail that hold it, the mail known by its UID (the two stores give
// them different ids); an entry the index lacks or holds too many shows as a difference.
std::map<std::string, std::vector<QString>> index_by_term()
{
    store::Connection& db = store::get_connection();
    // This FTS5 command makes SQLite check the index's own structure and raises an error if it is
    // damaged, so a broken index fails here before it is compared.
    db.exec("INSERT INTO mail_search (mail_search) VALUES ('integrity-check')");
    // The vocabulary table has one row per distinct term. It lives in the temp schema, leaving the
    // database file's schema alone, which is why main has to be named as the place of mail_search.
    db.exec("CREATE VIRTUAL TABLE IF NOT EXISTS temp.index_terms USING fts5vocab(main, mail_search, row)");
    std::vector<std::string> terms;
    {
        store::Statement query(db, "SELECT term FROM index_terms");
        while (query.step())
            terms.push_back(query.text(0).toStdString());
    }
    std::map<std::string, std::vector<QString>> index;
    // Ordered by UID so that the lists from two stores compare equal even though their row ids
    // differ.
    store::Statement holders(db, "SELECT m.uid FROM mail_search s JOIN received_mails m ON m.id = s.rowid"
                                 " WHERE mail_search MATCH ?1 ORDER BY m.uid");
    for (const std::string& term : terms) {
        // The term is passed as a quoted FTS5 string with inner quotes doubled, so a"b becomes
        // "a""b". Unquoted, punctuation in a term would be read as query syntax.
        std::string quoted = "\"";
        for (const char c : term)
            quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
        holders.bind(1, QString::fromStdString(quoted + "\""));
        while (holders.step())
            index[term].push_back(holders.text(0));
        // SQLite refuses to bind a new value to a statement that has been stepped and not reset.
        holders.reset();
    }
    return index;
}

// The batch indexes its rows itself, in one statement; the index is the one storing the same mail one
// at a time makes through the trigger, for a batch with skipped UIDs, texts missing and width forms.
TEST_F(MailBatches, the_index_after_batches_is_the_index_after_single_stores)
{
    std::vector<store::NewMail> mails;
    const char* const texts[] = {"見積書のご送付", "ＳＡＬＥ開催", "ｻｰﾋﾞｽ案内 Hello", "会議 50% off",
                                 "東京都"};
    // The two remainders drift apart: subjects are missing where i is a multiple of 7, bodies
    // where it is a multiple of 9, and UID 1 (i = 0) has neither. The body text is two places
    // further in the list than the subject, so one mail never has the same text in both.
    for (int i = 0; i < 40; ++i) {
        store::NewMail mail =
            new_mail(QString::number(i + 1), QStringLiteral("s%1@example.jp").arg(i % 3),
                     QString::fromUtf8(texts[i % 5]), QString::fromUtf8(texts[(i + 2) % 5]));
        if (i % 7 == 0)
            mail.subject.reset();
        if (i % 9 == 0)
            mail.body.reset();
        mails.push_back(mail);
    }
    // UID 5 is taken before the batches run, so the first batch has to skip a mail in its middle
    // and still index the right rows.
    ASSERT_TRUE(
        store::save_mail(m_account, 5, QStringLiteral("early@example.jp"), QString(), QStringLiteral("先"),
                         timestamp::Timestamp::from_stored(QStringLiteral("2026-01-01T09:00:00+09:00")),
                         QStringLiteral("先に保存"), false, {}));
    // Forty mails in batches of nine make four full batches, with UIDs 37 to 40 left for the final
    // call. The front mail added to them is UID 1, which the first batch already stored, so it
    // must add nothing to the index.
    std::vector<store::NewMail> batch;
    for (const store::NewMail& mail : mails) {
        batch.push_back(mail);
        if (batch.size() == 9) {
            store::save_mails(m_account, batch);
            batch.clear();
        }
    }
    batch.push_back(mails.front()); // a UID twice in one batch
    store::save_mails(m_account, batch);
    // Has to be read before the second store is set up, because index_by_term works on whatever
    // connection is current.
    const auto batched = index_by_term();

    // The second store starts empty, so its schema, account and early UID 5 are made anew.
    // m_account belongs to the first store and is not used from here on.
    test_support::TempDataDir single_dir;
    store::initialize_db();
    const qint64 account = insert_account(QStringLiteral("me@example.jp"));
    ASSERT_TRUE(
        store::save_mail(account, 5, QStringLiteral("early@example.jp"), QString(), QStringLiteral("先"),
                         timestamp::Timestamp::from_stored(QStringLiteral("2026-01-01T09:00:00+09:00")),
                         QStringLiteral("先に保存"), false, {}));
    // The results are not asserted, as UID 5 is already present in this store too.
    for (const store::NewMail& mail : mails) {
        store::save_mail(account, mail.uid, mail.sender_address, mail.sender_name, mail.subject,
                         mail.received_at, mail.body, mail.has_attachments, mail.raw_bytes);
    }
    const auto single = index_by_term();
    // Guards against two empty maps passing as equal.
    EXPECT_FALSE(batched.empty());
    EXPECT_EQ(batched, single);
    EXPECT_TRUE(batched.contains("sa")) << "width forms are indexed folded";
}

} // namespace
