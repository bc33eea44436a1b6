/*
 * Checks how received mail is stored and read back: saving with routing, duplicate and deleted
 * UIDs, listing by filter, read state, muting, sidebar counts and the CSV receive log. The tests
 * run on fixtures that add one account, and for some of them a folder tree, to a store set up for
 * the test. Most mail goes in through store_mail and is read back through the store's queries,
 * with listings compared as short UID names in the expected order. Raw SQL is used where a test
 * needs a state such as a refused insert or a mail pointing at a missing folder.
 */
#include "store/csv.h"
#include "store/folders.h"
#include "store/mails.h"
#include "store/permissions.h"
#include "store/routing.h"
#include "store/schema.h"
#include "store/sqlite.h"
#include "store/store_error.h"
#include "support/store_rows.h"
#include "support/temp_data_dir.h"

#include <QFile>
#include <gtest/gtest.h>

// Printed by GoogleTest, found by argument-dependent lookup.
namespace store {

// GoogleTest calls this for a failed comparison; without it the struct would be shown as raw
// bytes. It has to stay in the namespace of FolderCounts to be found.
void PrintTo(const FolderCounts& c, std::ostream* os)
{
    *os << "{unread " << c.unread << ", total " << c.total << "}";
}

// Delegates each pair to the FolderCounts overload, which is therefore declared first, so that a
// failed sidebar comparison shows which folder id differs.
void PrintTo(const SidebarCounts& c, std::ostream* os)
{
    *os << "all ";
    PrintTo(c.all, os);
    *os << ", unsorted ";
    PrintTo(c.unsorted, os);
    for (const auto& [id, folder] : c.folders) {
        *os << ", " << id << " ";
        PrintTo(folder, os);
    }
}

} // namespace store

using store::FOLDER_ALL;
using store::FOLDER_NONE;
using store::FolderSelector;
using store::MailRow;
using test_support::insert_account;
using test_support::insert_folder;
using test_support::insert_whitelist;
using test_support::scalar;

namespace {

// The tests fill this by position, as in {"1", "2024-01-01", subject, body, sender, name}, so
// reordering the fields would silently change what they store.
struct Mail
{
    // Borrowed pointers: the text has to live until store_mail returns, which copies it into a
    // QString.
    const char* uid;
    const char* received_at;
    // A null optional is handed on as such and differs from empty text, which is an optional
    // holding an empty QString.
    std::optional<QString> subject = std::nullopt;
    std::optional<QString> body = std::nullopt;
    QString sender = QStringLiteral("sender@test.jp");
    QString name = QString();
};

// Saves through the same store::save_mail the tests examine, so routing applies first; a given
// folder then replaces whatever routing chose. Without a folder the mail stays where routing left
// it, which is unsorted when no assignment matches.
qint64 store_mail(qint64 account, const Mail& mail, std::optional<qint64> folder = std::nullopt)
{
    const std::optional<qint64> id =
        store::save_mail(account, test_support::uid_for(QString::fromUtf8(mail.uid)), mail.sender, mail.name,
                         mail.subject, timestamp::Timestamp::from_stored(QString::fromUtf8(mail.received_at)),
                         mail.body, false, QByteArray("raw"));
    // An empty result means nothing was inserted, for instance for a repeated UID or a missing
    // account. Throwing ends the test at once instead of letting it count mails that are not
    // there.
    if (!id)
        throw std::runtime_error("mail not stored");
    if (folder)
        store::update_mail_folder(*id, folder);
    return *id;
}

// Turns listed mails back into the names given to store_mail and keeps their order, so one
// comparison checks both the selection and the sorting.
std::vector<std::string> uids(const std::vector<MailRow>& mails)
{
    std::vector<std::string> out;
    for (const MailRow& mail : mails)
        out.push_back(test_support::uid_name(mail.uid).toStdString());
    return out;
}

// Base fixture with a single account and no folders; the folder fixtures below extend it and rely
// on m_account being set.
class Mails : public test_support::StoreTest
{
protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        // The colour is given because a test below expects it back in both the single mail and the
        // listing.
        m_account = insert_account(QStringLiteral("me@example.com"), QStringLiteral("#27AE60"));
    }
    qint64 m_account = 0;
};

// The same UID is saved twice for one account and once for another: the repeat gives no id and no
// error, while the other account still gets its row.
TEST_F(Mails, a_uid_is_stored_once_per_account)
{
    const qint64 other = insert_account(QStringLiteral("other@example.com"));
    const auto save = [](qint64 account) {
        return store::save_mail(
            account, 42, QStringLiteral("a@example.com"), QString(), std::nullopt,
            timestamp::Timestamp::from_stored(QStringLiteral("2024-01-01T00:00:00+09:00")), std::nullopt,
            false, QByteArray());
    };
    const std::optional<qint64> first = save(m_account);
    ASSERT_TRUE(first);
    EXPECT_FALSE(save(m_account));
    EXPECT_TRUE(save(other));
    EXPECT_EQ(store::get_seen_uids(m_account), QSet<QString>{QStringLiteral("42")});
}

// A deleted mail's UID is recorded for its account alone, and deleting a mail that is gone records
// nothing.
TEST_F(Mails, deleting_records_the_uid_for_its_account)
{
    // The second account holds UID 7 as well, so a deletion recorded without regard to the account
    // would show up in its sets.
    const qint64 other = insert_account(QStringLiteral("other@example.com"));
    const auto save = [](qint64 account, const char* uid) {
        return *store::save_mail(
            account, test_support::uid_for(QString::fromLatin1(uid)), QStringLiteral("a@example.com"),
            QString(), std::nullopt,
            timestamp::Timestamp::from_stored(QStringLiteral("2024-01-01T00:00:00+09:00")), std::nullopt,
            false, QByteArray());
    };
    const qint64 doomed = save(m_account, "7");
    save(m_account, "8");
    save(other, "7");

    store::delete_mail(doomed);
    // Repeating the deletion, and deleting an id that was never stored, must neither throw nor add
    // a record.
    store::delete_mail(doomed);
    store::delete_mail(9999);

    EXPECT_EQ(store::get_deleted_uids(m_account), QSet<QString>{QStringLiteral("7")});
    EXPECT_EQ(store::get_deleted_uids(other), QSet<QString>());
    // The deleted UID has left the seen set, so a caller that wants to skip mail already handled
    // needs both the seen and the deleted set.
    EXPECT_EQ(store::get_seen_uids(m_account), QSet<QString>{QStringLiteral("8")});
    EXPECT_EQ(store::get_seen_uids(other), QSet<QString>{QStringLiteral("7")});
}

// Follows one mail from the whitelist entry through save_mail to both readers, get_mail with its
// body and raw message, and get_mails without them.
TEST_F(Mails, saving_routes_and_stores_the_fields_as_given)
{
    // The folder and the whitelist entry have to exist before the save, because the folder is
    // chosen while the mail is being saved.
    const qint64 folder = store::create_folder(QStringLiteral("仕事"));
    insert_whitelist(QStringLiteral("boss@example.com"), std::nullopt, folder);
    const std::optional<qint64> id =
        store::save_mail(m_account, 1, QStringLiteral("boss@example.com"), QString(), std::nullopt,
                         timestamp::Timestamp::from_stored(QStringLiteral("2024-05-01T09:00:00+09:00")),
                         QStringLiteral("本文"), true, QByteArray("From: boss@example.com\r\n\r\n本文"));
    ASSERT_TRUE(id);
    const std::optional<MailRow> mail = store::get_mail(*id);
    ASSERT_TRUE(mail);
    EXPECT_EQ(mail->folder_id, folder);
    EXPECT_EQ(mail->folder_name, QStringLiteral("仕事"));
    EXPECT_EQ(mail->account_email, "me@example.com");
    EXPECT_EQ(mail->account_color, "#27AE60");
    EXPECT_EQ(mail->sender_name, QString()); // empty text, not null
    // The subject was passed as a null optional and comes back as one, unlike the null sender
    // name, which comes back as empty text.
    EXPECT_FALSE(mail->subject);
    EXPECT_EQ(mail->has_attachments, 1);
    EXPECT_EQ(mail->is_read, 0);
    EXPECT_EQ(mail->raw_bytes, QByteArray("From: boss@example.com\r\n\r\n本文"));
    EXPECT_EQ(mail->body, QStringLiteral("本文"));
    // The listing leaves body and raw message out, and keeps every other field.
    const std::vector<MailRow> listed = store::get_mails();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_TRUE(listed[0].raw_bytes.isNull());
    EXPECT_FALSE(listed[0].body);
    EXPECT_EQ(listed[0].id, *id);
    EXPECT_EQ(listed[0].folder_id, folder);
    EXPECT_EQ(listed[0].folder_name, QStringLiteral("仕事"));
    EXPECT_EQ(listed[0].account_color, "#27AE60");
    EXPECT_EQ(listed[0].has_attachments, 1);
    EXPECT_EQ(listed[0].is_read, 0);
    // Only one mail is stored, so the next id belongs to no row and gives an empty optional.
    EXPECT_FALSE(store::get_mail(*id + 1));
}

// Null QStrings for sender and date end up as empty text, while an empty raw message is stored as
// NULL.
TEST_F(Mails, empty_sender_is_stored_as_empty_text)
{
    const std::optional<qint64> id =
        store::save_mail(m_account, 7, QString(), QString(), QString(),
                         timestamp::Timestamp::from_stored(QString()), QString(), false, QByteArray());
    ASSERT_TRUE(id);
    // In SQL a comparison with '' is not true for NULL, so the row is counted only if these
    // columns hold real empty text.
    EXPECT_EQ(scalar("SELECT count(*) FROM received_mails WHERE sender_address = '' AND sender_name = ''"
                     " AND received_at = '' AND raw_bytes IS NULL"),
              1);
}

// The id after the only account's stands for an account removed while its mail was being fetched.
// The save reports this with an empty optional, as it does for a duplicate, and leaves no row.
TEST_F(Mails, nothing_is_stored_for_an_account_deleted_meanwhile)
{
    EXPECT_FALSE(store::save_mail(m_account + 1, 1, QStringLiteral("a@example.com"), QString(), std::nullopt,
                                  timestamp::Timestamp::from_stored(QStringLiteral("2024-01-01")),
                                  std::nullopt, false, QByteArray()));
    EXPECT_EQ(scalar("SELECT count(*) FROM received_mails"), 0);
}

TEST_F(Mails, a_routed_folder_deleted_meanwhile_leaves_the_mail_unsorted)
{
    // An assignment whose folder no longer exists stands for a folder deleted between routing and insert.
    insert_whitelist(QStringLiteral("a@example.com"), std::nullopt, 999);
    // Routing itself still answers 999. This has to hold first, or the empty folder below could
    // come from routing finding no match rather than from the save dropping a missing folder.
    ASSERT_EQ(store::determine_folder_for_mail(QStringLiteral("a@example.com"), QString(), QString()), 999);
    const qint64 id = store_mail(
        m_account, {"1", "2024-01-01", std::nullopt, std::nullopt, QStringLiteral("a@example.com")});
    EXPECT_FALSE(store::get_mail(id)->folder_id);
    // The mail also has to count as unsorted, or it would be stored but appear under no folder.
    EXPECT_EQ(store::get_mail_count(FOLDER_NONE), 1);
}

TEST_F(Mails, a_failing_insert_throws_instead_of_passing_for_a_duplicate)
{
    // The trigger makes SQLite abort each insert into the table, a failure that has nothing to do
    // with a repeated UID.
    store::get_connection().exec("CREATE TRIGGER refuse BEFORE INSERT ON received_mails"
                                 " BEGIN SELECT RAISE(ABORT, 'disk full'); END");
    // The exception type matters: had save_mail returned an empty optional, store_mail would have
    // thrown its own std::runtime_error and this check would fail.
    EXPECT_THROW(store_mail(m_account, {"1", "2024-01-01"}), store::StoreError);
}

TEST_F(Mails, years_are_distinct_numeric_and_newest_first)
{
    store_mail(m_account, {"1", "2023-12-31T23:00:00+09:00"});
    store_mail(m_account, {"2", "2024-01-01T00:00:00+09:00"});
    store_mail(m_account, {"3", "2024-06-01T00:00:00Z"});
    // This date and the next begin with "Mon," and "20x4", which are not four digits, so neither
    // adds a year although the first one contains 2024.
    store_mail(m_account, {"4", "Mon, 1 Jan 2024"});
    store_mail(m_account, {"5", "20x4-01-01"});
    EXPECT_EQ(store::get_mail_years(), (std::vector<int>{2024, 2023}));
}

// Root R with subfolders S1 and S2, another root O, unsorted mail; mail c and e are read.
class Selectors : public Mails
{
protected:
    // Dates are deliberately out of step with the insertion order, so a listing sorted by id would
    // not pass. Unread are a, b, d and f; the tests below count from these.
    void SetUp() override
    {
        Mails::SetUp();
        m_root = insert_folder(QStringLiteral("R"));
        m_sub1 = insert_folder(QStringLiteral("S1"), m_root);
        m_sub2 = insert_folder(QStringLiteral("S2"), m_root, 1);
        m_other = insert_folder(QStringLiteral("O"), std::nullopt, 1);
        store_mail(m_account, {"a", "2024-01-05"}, m_root);
        store_mail(m_account, {"b", "2024-01-03"}, m_sub1);
        store::mark_read(store_mail(m_account, {"c", "2024-01-04"}, m_sub2));
        store_mail(m_account, {"d", "2024-01-02"}, m_other);
        store::mark_read(store_mail(m_account, {"e", "2024-01-06"}));
        store_mail(m_account, {"f", "2024-01-01"});
    }
    qint64 m_root = 0, m_sub1 = 0, m_sub2 = 0, m_other = 0;
};

// Runs each selector through the listing, the total and the unread count, so that the three cannot
// drift apart. A root covers its subfolders: R gives a, c and b by date, of which a and b are
// unread. An unknown folder id gives an empty result, not an error.
TEST_F(Selectors, listing_and_counts_agree_for_every_selector)
{
    const struct
    {
        const char* name;
        FolderSelector selector;
        std::vector<std::string> uids;
        int unread;
    } cases[] = {
        {"all", FOLDER_ALL, {"e", "a", "c", "b", "d", "f"}, 4},
        {"unsorted", FOLDER_NONE, {"e", "f"}, 1},
        {"root_with_subfolders", m_root, {"a", "c", "b"}, 2},
        {"subfolder_alone", m_sub2, {"c"}, 0},
        {"other_root", m_other, {"d"}, 1},
        {"missing_folder", 9999, {}, 0},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        const std::vector<MailRow> mails = store::get_mails({row.selector, {}, {}, {}, {}});
        EXPECT_EQ(uids(mails), row.uids);
        EXPECT_EQ(store::get_mail_count(row.selector), static_cast<int>(mails.size()));
        EXPECT_EQ(store::get_unread_count(row.selector), row.unread);
        EXPECT_EQ(store::get_unread_count(row.selector, true), row.unread); // nothing muted
    }
}

TEST_F(Selectors, account_filter_combines_with_folder_search_and_dates)
{
    const qint64 other = insert_account(QStringLiteral("other@example.com"));
    const QString invoice = QStringLiteral("請求書の送付");
    // The two invoices share folder and subject and differ in account, so only the account filter
    // can tell them apart.
    store_mail(m_account, {"mine_invoice", "2024-03-03", invoice}, m_sub1);
    store_mail(other, {"other_invoice", "2024-03-02", invoice}, m_sub1);
    store_mail(other, {"other_root", "2024-03-01"}, m_root);
    store_mail(other, {"other_unsorted", "2024-02-01", invoice});
    const struct
    {
        const char* name;
        FolderSelector selector;
        const char* search;
        std::optional<qint64> account;
        std::vector<std::string> uids;
    } cases[] = {
        {"every_account",
         FOLDER_ALL,
         "",
         std::nullopt,
         {"mine_invoice", "other_invoice", "other_root", "other_unsorted", "e", "a", "c", "b", "d", "f"}},
        {"one_account", FOLDER_ALL, "", other, {"other_invoice", "other_root", "other_unsorted"}},
        {"account_and_folder", m_root, "", other, {"other_invoice", "other_root"}},
        {"account_folder_and_search", m_root, "請求", other, {"other_invoice"}},
        {"account_and_search", FOLDER_ALL, "請求", m_account, {"mine_invoice"}},
        {"account_and_unsorted", FOLDER_NONE, "", other, {"other_unsorted"}},
        {"account_without_mail_in_folder", m_other, "", other, {}},
        {"missing_account", FOLDER_ALL, "", 9999, {}},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(uids(store::get_mails({row.selector, QString::fromUtf8(row.search), {}, {}, row.account})),
                  row.uids);
    }
    // With a date range too: every bound parameter keeps its own place.
    EXPECT_EQ(uids(store::get_mails({store::FOLDER_ALL, QStringLiteral("請求"), QStringLiteral("2024-03-01"),
                                     QStringLiteral("2024-03-03"), other})),
              std::vector<std::string>{"other_invoice"});
}

// Muting belongs to each folder separately: a muted root leaves its own mail out of the count but
// not that of its subfolders. The second argument of get_unread_count asks for muted mail to be
// left out.
TEST_F(Selectors, muted_root_keeps_counting_its_unmuted_subfolder)
{
    store::set_folder_muted(m_root, true);
    // Adds an unread mail to S2, whose only other mail, c, is already read; otherwise S2 would
    // contribute nothing to the counts.
    store_mail(m_account, {"g", "2024-02-01"}, m_sub2);
    EXPECT_EQ(store::get_unread_count(m_root), 3);       // a, b, g
    EXPECT_EQ(store::get_unread_count(m_root, true), 2); // b, g
    // Five mails are unread, a, b, d, f and g; only a lies directly in the muted root, which
    // leaves four.
    EXPECT_EQ(store::get_unread_count(FOLDER_ALL, true), 4);
    store::set_folder_muted(m_sub1, true);
    store::set_folder_muted(m_sub2, true);
    EXPECT_EQ(store::get_unread_count(m_root, true), 0);
    EXPECT_EQ(store::get_unread_count(m_sub1, true), 0);
    EXPECT_EQ(store::get_unread_count(FOLDER_ALL, true), 2); // d, f
    EXPECT_EQ(store::get_unread_count(FOLDER_NONE, true), 1);
    EXPECT_EQ(store::get_mail_count(m_root), 4); // muting does not matter
}

// The calls build on each other. Of the four unread mails, R with its subfolders takes a and b,
// unsorted takes f, and the last call takes d.
TEST_F(Selectors, marking_a_folder_read_covers_exactly_its_selection)
{
    store::mark_folder_read(m_root);
    EXPECT_EQ(store::get_unread_count(m_root), 0);
    EXPECT_EQ(store::get_unread_count(m_sub1), 0);
    EXPECT_EQ(store::get_unread_count(FOLDER_ALL), 2);
    store::mark_folder_read(FOLDER_NONE);
    EXPECT_EQ(store::get_unread_count(FOLDER_ALL), 1);
    EXPECT_EQ(store::get_unread_count(m_other), 1);
    store::mark_folder_read(FOLDER_ALL);
    EXPECT_EQ(store::get_unread_count(FOLDER_ALL), 0);
}

// Several mails at once, either way; the others keep their state and a deleted id is passed over.
TEST_F(Mails, marking_mails_read_and_unread_touches_only_those_mails)
{
    const qint64 a = store_mail(m_account, {"a", "2024-01-01"});
    const qint64 b = store_mail(m_account, {"b", "2024-01-02"});
    const qint64 c = store_mail(m_account, {"c", "2024-01-03"});
    const qint64 gone = store_mail(m_account, {"d", "2024-01-04"});
    // Its id stays in the lists passed below, as when a mail is deleted while still selected.
    store::delete_mail(gone);

    store::set_mails_read({a, b, gone}, true);
    EXPECT_EQ(store::get_unread_mail_ids(), QSet<qint64>{c});
    // Only b goes back to unread; a was marked in the same earlier call and has to stay read, as
    // the last check confirms.
    store::set_mails_read({b, gone}, false);
    EXPECT_EQ(store::get_unread_mail_ids(), (QSet<qint64>{b, c}));
    EXPECT_EQ(store::get_unread_count(), 2);
    EXPECT_TRUE(store::get_mail(a)->is_read);
}

TEST_F(Selectors, deleted_mail_and_mail_of_a_missing_account_are_not_listed)
{
    // The listing is newest first, so front() is e and f remains.
    store::delete_mail(store::get_mails({FOLDER_NONE, {}, {}, {}, {}}).front().id);
    EXPECT_EQ(uids(store::get_mails({FOLDER_NONE, {}, {}, {}, {}})), std::vector<std::string>{"f"});
    // The accounts are removed with SQL, not through a store function; no mail may be listed
    // without its account.
    store::get_connection().exec("DELETE FROM mail_accounts");
    EXPECT_TRUE(store::get_mails().empty());
}

// ---- Sidebar counts -------------------------------------------------------------------------------

// What the sidebar asked for folder by folder before get_folder_counts: roots without muted mail,
// subfolders with it.
store::SidebarCounts per_folder_queries()
{
    // Builds the expected value from the single-folder queries, so get_folder_counts is compared
    // with independent results rather than with fixed numbers.
    store::SidebarCounts counts;
    counts.all = {store::get_unread_count(FOLDER_ALL, true), store::get_mail_count(FOLDER_ALL)};
    counts.unsorted = {store::get_unread_count(FOLDER_NONE), store::get_mail_count(FOLDER_NONE)};
    for (const store::Folder& folder : store::get_all_folders()) {
        // Used as the flag that leaves muted mail out: true for a root, false for a folder with a
        // parent.
        const bool root = !folder.parent_id;
        counts.folders[folder.id] = {store::get_unread_count(folder.id, root),
                                     store::get_mail_count(folder.id)};
    }
    return counts;
}

// Roots A (subfolders A1, A2) and B (subfolder B1), an empty root E, a subfolder O whose root was deleted,
// unsorted mail, and mail whose folder no longer exists; read and unread mail in each.
class SidebarCounts : public Mails
{
protected:
    // Gives each folder its own mix of read and unread mail, so counts put under the wrong folder
    // would mostly show up as a difference. There are 25 mails in all.
    void SetUp() override
    {
        Mails::SetUp();
        m_a = insert_folder(QStringLiteral("A"));
        m_a1 = insert_folder(QStringLiteral("A1"), m_a);
        m_a2 = insert_folder(QStringLiteral("A2"), m_a, 1);
        m_b = insert_folder(QStringLiteral("B"), std::nullopt, 1);
        m_b1 = insert_folder(QStringLiteral("B1"), m_b);
        insert_folder(QStringLiteral("E"), std::nullopt, 2);
        // The root has to exist while the subfolder is created; it is deleted at the end of the
        // set-up.
        const qint64 gone_root = insert_folder(QStringLiteral("gone"), std::nullopt, 3);
        const qint64 orphan = insert_folder(QStringLiteral("O"), gone_root);
        int uid = 0;
        // Stores unread + read mails in one folder and marks those after the first unread ones as
        // read: add(m_a, 2, 1) stores three and marks the third. UIDs run on across calls, so each
        // mail is accepted as new.
        const auto add = [&](std::optional<qint64> folder, int unread, int read) {
            for (int i = 0; i < unread + read; ++i) {
                // Kept in a variable because Mail only borrows the pointer; the bytes must outlast
                // the store_mail call.
                const QByteArray name = QByteArray::number(++uid);
                const qint64 id = store_mail(m_account, {name.constData(), "2024-01-01"}, folder);
                if (i >= unread)
                    store::mark_read(id);
            }
        };
        add(m_a, 2, 1);
        add(m_a1, 3, 1);
        add(m_a2, 1, 2);
        add(m_b, 4, 0);
        add(m_b1, 1, 1);
        add(orphan, 1, 1);
        add(std::nullopt, 2, 3);
        // The calls before this one use up 3 + 4 + 3 + 4 + 2 + 2 + 5 = 23 UIDs, so these two mails
        // get 24 and 25, the ones the UPDATE below names. Adding or reordering calls above changes
        // which mails it moves.
        add(m_a, 2, 0); // moved below into a folder that no longer exists
        store::Connection& db = store::get_connection();
        store::Statement(db, "DELETE FROM folders WHERE name = 'gone'").run();
        store::Statement dangle(db, "UPDATE received_mails SET folder_id = 9999 WHERE uid IN ('24', '25')");
        dangle.run();
    }
    qint64 m_a = 0, m_a1 = 0, m_a2 = 0, m_b = 0, m_b1 = 0;
};

// Compares the combined count with the per-folder queries under several mute settings, including a
// muted root whose subfolders are not muted and the reverse.
TEST_F(SidebarCounts, equal_the_per_folder_queries_whatever_is_muted)
{
    const struct
    {
        const char* name;
        std::vector<qint64> muted;
    } cases[] = {
        {"nothing_muted", {}},
        {"muted_root", {m_a}},
        {"muted_subfolder", {m_a2}},
        {"muted_root_and_subfolders", {m_a, m_a1, m_a2}},
        {"everything_muted", {m_a, m_a1, m_a2, m_b, m_b1}},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        // The cases share one database, so mutes left by the previous case have to be cleared
        // before the next one is applied.
        for (qint64 folder : {m_a, m_a1, m_a2, m_b, m_b1})
            store::set_folder_muted(folder, false);
        for (qint64 folder : row.muted)
            store::set_folder_muted(folder, true);
        EXPECT_EQ(store::get_folder_counts(), per_folder_queries());
    }
}

// Fixes the numbers themselves, since the comparison with the per-folder queries would also pass
// if both sides were wrong in the same way.
TEST_F(SidebarCounts, muting_and_missing_folders_count_as_the_sidebar_shows_them)
{
    store::set_folder_muted(m_a, true);
    store::set_folder_muted(m_a2, true);
    const store::SidebarCounts counts = store::get_folder_counts();
    // Unread outside muted folders: A1 3, B 4, B1 1, O 1, unsorted 2, the missing folder 2.
    EXPECT_EQ(counts.all, (store::FolderCounts{13, 25}));
    // Two unread and three read mails have no folder. The two that point at folder 9999 are not
    // among them, though they do count in the overall figures.
    EXPECT_EQ(counts.unsorted, (store::FolderCounts{2, 5}));
    EXPECT_EQ(counts.folders.at(m_a), (store::FolderCounts{3, 10})); // A1 only; totals ignore muting
    EXPECT_EQ(counts.folders.at(m_a2), (store::FolderCounts{1, 3})); // a subfolder counts its muted mail
    // B holds four unread mails and B1 one unread and one read, which gives five unread of six.
    EXPECT_EQ(counts.folders.at(m_b), (store::FolderCounts{5, 6}));
    // Mail in a missing folder must not create a sidebar entry for that folder.
    EXPECT_EQ(counts.folders.count(9999), 0u);
}

// Each mail is named after the column or rule it tests, and the dates descend in the order stored,
// so expected lists read in the same order.
TEST_F(Mails, search_matches_any_text_column_as_a_substring)
{
    store_mail(m_account, {"subject", "2024-01-09", QStringLiteral("ABC report")});
    // The x between b and c makes this the trap for wildcards: "a%c" and "ab_c" would both find it
    // if they were taken as patterns, while plain "abc" does not occur in it.
    store_mail(m_account, {"body", "2024-01-08", std::nullopt, QStringLiteral("see abxc inside")});
    store_mail(m_account, {"name", "2024-01-07", std::nullopt, std::nullopt, QStringLiteral("x@example.com"),
                           QStringLiteral("山田 Abc")});
    store_mail(m_account, {"address", "2024-01-06", QStringLiteral("件名"), std::nullopt,
                           QStringLiteral("abc@example.org")});
    store_mail(m_account, {"umlaut", "2024-01-05", QStringLiteral("ÜBER")});
    store_mail(m_account, {"literal", "2024-01-04", QStringLiteral("100% a_b")});
    const struct
    {
        const char* search;
        std::vector<std::string> uids;
    } cases[] = {
        {"abc", {"subject", "name", "address"}},
        {"a%c", {}},  // % is the percent sign, not a wildcard
        {"ab_c", {}}, // _ is the underscore, not any one character
        {"%", {"literal"}},
        {"a_b", {"literal"}},
        {"über", {}}, // letter case is ignored for ASCII only
        {"ÜBER", {"umlaut"}},
        {"件名", {"address"}},
        {"example.org", {"address"}},
        {"nothing", {}},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.search);
        EXPECT_EQ(uids(store::get_mails({store::FOLDER_ALL, QString::fromUtf8(row.search), {}, {}, {}})),
                  row.uids);
    }
}

// The end is given as the first day after the range, so March runs from 2024-03-01 to 2024-04-01
// and its last second is still included.
TEST_F(Mails, date_range_includes_the_start_and_excludes_the_end)
{
    store_mail(m_account, {"before", "2024-02-29T23:59:59+09:00"});
    // Lies exactly on the start of the range, as "after" lies exactly on its end; one is listed
    // and the other is not.
    store_mail(m_account, {"first", "2024-03-01T00:00:00+09:00"});
    store_mail(m_account, {"last", "2024-03-31T23:59:59+09:00"});
    store_mail(m_account, {"after", "2024-04-01T00:00:00+09:00"});
    const QString from = QStringLiteral("2024-03-01");
    const QString to = QStringLiteral("2024-04-01");
    EXPECT_EQ(uids(store::get_mails({store::FOLDER_ALL, {}, from, to, {}})),
              (std::vector<std::string>{"last", "first"}));
    // An empty bound leaves that side open, so without an end the April mail is listed, and
    // without a start the February one.
    EXPECT_EQ(uids(store::get_mails({store::FOLDER_ALL, {}, from, {}, {}})),
              (std::vector<std::string>{"after", "last", "first"}));
    EXPECT_EQ(uids(store::get_mails({store::FOLDER_ALL, {}, {}, to, {}})),
              (std::vector<std::string>{"last", "first", "before"}));
}

TEST_F(Mails, receive_log_of_an_empty_store_is_the_header_alone)
{
    const QString path = m_data.file(QStringLiteral("log.csv"));
    // The return value counts mails, not lines, so a file with only its header gives 0.
    EXPECT_EQ(store::export_mail_log_csv(path), 0);
    EXPECT_EQ(store::read_file(path),
              store::csv_encode(
                  {{QStringLiteral("受信日時"), QStringLiteral("送信元アドレス"), QStringLiteral("送信元名"),
                    QStringLiteral("件名"), QStringLiteral("アカウント")}}));
}

// Each row holds date, address, sender name, subject and account address. Reading the file back
// through csv_decode checks that the comma in the sender name survives the quoting.
TEST_F(Mails, receive_log_lists_mail_newest_first_with_formulas_defused)
{
    // A spreadsheet would run a cell that starts with an equals sign as a formula; the export is
    // expected to put an apostrophe before it.
    store_mail(m_account, {"1", "2024-01-01T08:00:00+09:00", QStringLiteral("=HYPERLINK(\"x\")"),
                           std::nullopt, QStringLiteral("a@example.com"), QStringLiteral("山田, 太郎")});
    store_mail(m_account, {"2", "2024-01-02T08:00:00+09:00", std::nullopt, std::nullopt,
                           QStringLiteral("b@example.com")});
    const QString path = m_data.file(QStringLiteral("log.csv"));
    EXPECT_EQ(store::export_mail_log_csv(path), 2);
    const std::vector<QStringList> rows = store::csv_decode(store::read_file(path));
    ASSERT_EQ(rows.size(), 3u);
    // Row 0 is the header. A missing subject becomes an empty cell, so the columns after it keep
    // their places.
    EXPECT_EQ(rows[1], (QStringList{"2024-01-02T08:00:00+09:00", "b@example.com", "", "", "me@example.com"}));
    EXPECT_EQ(rows[2], (QStringList{"2024-01-01T08:00:00+09:00", "a@example.com",
                                    QStringLiteral("山田, 太郎"), "'=HYPERLINK(\"x\")", "me@example.com"}));
    // The directory does not exist, so the file cannot be written; that has to surface as an
    // error, not as a count of 0.
    EXPECT_THROW(store::export_mail_log_csv(m_data.file(QStringLiteral("no/dir/log.csv"))),
                 store::StoreError);
}

} // namespace
