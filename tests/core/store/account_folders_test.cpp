// The server folders an account reads besides INBOX, and the memory the store keeps of each apart.
#include "store/account_folders.h"
#include "store/accounts.h"
#include "store/earlier_mail.h"
#include "store/mail_batches.h"
#include "store/mails.h"
#include "store/screened_uids.h"
#include "support/qt_print.h"
#include "support/store_rows.h"
#include "support/temp_data_dir.h"

#include <gtest/gtest.h>

namespace {

using store::AccountFolder;

// Store calls that leave the folder argument out mean INBOX, so the tests pass this one to reach a
// second folder.
const QString JUNK = QStringLiteral("Junk");

// Only the UID, subject and Message-ID vary between mails built here. Sender, date and body stay
// the same, so a test that tells two mails apart cannot be relying on those.
store::NewMail new_mail(quint64 uid, const QString& subject, const QString& message_id = QString())
{
    return {uid,
            QStringLiteral("boss@example.jp"),
            QStringLiteral("上司"),
            subject,
            timestamp::Timestamp::from_stored(QStringLiteral("2026-01-05T10:00:00+09:00")),
            QStringLiteral("本文"),
            false,
            QByteArray("From: boss@example.jp\r\n\r\n本文"),
            message_id};
}

store::ScreenedMail refused(quint64 uid)
{
    return {uid,
            QStringLiteral("spam@ads.example"),
            QString(),
            QStringLiteral("広告"),
            timestamp::Timestamp::from_stored(QStringLiteral("2026-01-05T10:00:00")),
            QString(),
            QString()};
}

// Gives each test one account without any folder chosen. The base SetUp runs first, because the
// account row goes into the store it prepares.
class AccountFolders : public test_support::StoreTest
{
protected:
    void SetUp() override
    {
        test_support::StoreTest::SetUp();
        m_account = test_support::insert_account(QStringLiteral("me@example.jp"));
    }
    qint64 m_account = 0;
};

} // namespace

TEST_F(AccountFolders, are_kept_junk_first_without_inbox_and_go_with_the_account)
{
    // Four entries go in and two come out: "inbox" is dropped although it is in lower case, the
    // second Archive is a duplicate, and the folder marked \Junk moves from third place to the
    // front.
    store::set_account_folders(m_account, {{QStringLiteral("Archive"), QString()},
                                           {QStringLiteral("inbox"), QString()},
                                           {QStringLiteral("&j,dg0TDhMPww6w-"), QStringLiteral("\\Junk")},
                                           {QStringLiteral("Archive"), QString()}});
    EXPECT_EQ(store::get_account_folders(m_account),
              (std::vector<AccountFolder>{{QStringLiteral("&j,dg0TDhMPww6w-"), QStringLiteral("\\Junk")},
                                          {QStringLiteral("Archive"), QString()}}));

    store::set_account_folders(m_account, {{JUNK, QStringLiteral("\\Junk")}});
    EXPECT_EQ(store::get_account_folders(m_account),
              (std::vector<AccountFolder>{{JUNK, QStringLiteral("\\Junk")}}))
        << "a new choice replaces the old one";

    // No account has this id. The call must neither throw nor leave a row behind.
    store::set_account_folders(m_account + 1, {{JUNK, QString()}});
    EXPECT_TRUE(store::get_account_folders(m_account + 1).empty()) << "no row for a missing account";

    // The account still has its Junk row at this point, so the count of 0 over the whole table
    // shows that deleting the account took it along.
    store::delete_account(m_account);
    EXPECT_EQ(test_support::scalar("SELECT count(*) FROM account_folders"), 0);
}

// Servers number each folder on its own, and Dovecot gives folders made in the same second the same
// UIDVALIDITY: UID 1 of Junk is another message than UID 1 of INBOX.
TEST_F(AccountFolders, keep_their_stored_mail_apart_from_inbox_under_the_same_uid_and_validity)
{
    // Both saves use UID 1 and validity 77, so the folder is the one part of the key that differs.
    // The return value counts newly stored mails.
    EXPECT_EQ(store::save_mails(m_account, {new_mail(1, QStringLiteral("受信箱のメール"))}, 77), 1);
    EXPECT_EQ(
        store::save_mails(m_account, {new_mail(1, QStringLiteral("迷惑メールにあったメール"))}, 77, JUNK), 1);
    // The subject differs from the stored one, yet nothing is added: a mail is recognised by where
    // it lies, not by its content.
    EXPECT_EQ(store::save_mails(m_account, {new_mail(1, QStringLiteral("again"))}, 77, JUNK), 0)
        << "the same UID of the same folder is stored once";

    EXPECT_EQ(store::get_seen_uids(m_account, 77), QSet<QString>{"1"});
    EXPECT_EQ(store::get_seen_uids(m_account, 77, JUNK), QSet<QString>{"1"});
    EXPECT_TRUE(store::get_seen_uids(m_account, 77, QStringLiteral("Archive")).isEmpty());

    // save_mails returns a count and no ids, so the row is found again by its subject.
    std::optional<qint64> junk_id;
    for (const store::MailRow& row : store::get_mails()) {
        if (row.subject == QStringLiteral("迷惑メールにあったメール"))
            junk_id = row.id;
    }
    ASSERT_TRUE(junk_id);
    // The folder list is set after the mail was saved, so a mail's mailbox_use must reflect a
    // choice made later than its download.
    store::set_account_folders(m_account, {{JUNK, QStringLiteral("\\Junk")}});
    const std::optional<store::MailRow> junk_mail = store::get_mail(*junk_id);
    ASSERT_TRUE(junk_mail);
    EXPECT_EQ(junk_mail->mailbox, JUNK);
    EXPECT_EQ(junk_mail->mailbox_use, QStringLiteral("\\Junk"));

    store::delete_mail(*junk_id);
    EXPECT_EQ(store::get_deleted_uids(m_account, JUNK), QSet<QString>{"1"});
    EXPECT_TRUE(store::get_deleted_uids(m_account).isEmpty()) << "INBOX's UID 1 was not deleted";
}

// Follows two memories, the screened UIDs and the last UIDVALIDITY, through a renumbering of Junk
// while INBOX keeps its number.
TEST_F(AccountFolders, remember_screened_uids_and_uid_validity_each_on_its_own)
{
    EXPECT_FALSE(store::note_uid_validity(m_account, 77));
    EXPECT_FALSE(store::note_uid_validity(m_account, 500, JUNK))
        << "the first value of a folder is no change";
    EXPECT_EQ(store::record_screened(m_account, 77, {refused(3)}), 1);
    // The folder is the last parameter, so the two before it have to be written out. A result of 2
    // means UID 3 counted as new here.
    EXPECT_EQ(store::record_screened(m_account, 500, {refused(3), refused(4)}, {},
                                     store::SCREENED_WINDOW_DAYS, JUNK),
              2)
        << "UID 3 of Junk is remembered although INBOX's UID 3 is";
    // Storing and deleting UID 9 gives Junk a deleted UID, so that the renumbering below has one
    // to forget.
    store::save_mails(m_account, {new_mail(9, QStringLiteral("x"))}, 500, JUNK);
    store::delete_mail(test_support::scalar("SELECT id FROM received_mails WHERE mailbox = 'Junk'"));

    EXPECT_EQ(store::get_screened_uids(m_account, 77), QSet<QString>{"3"});
    EXPECT_EQ(store::get_screened_uids(m_account, 500, JUNK), (QSet<QString>{"3", "4"}));

    // Junk renumbered: its memory goes, INBOX's stays.
    EXPECT_TRUE(store::note_uid_validity(m_account, 501, JUNK));
    // Asked with the old validity 500 on purpose: an empty answer means the entries are gone, not
    // just hidden behind the new number.
    EXPECT_TRUE(store::get_screened_uids(m_account, 500, JUNK).isEmpty());
    EXPECT_TRUE(store::get_deleted_uids(m_account, JUNK).isEmpty());
    EXPECT_EQ(store::get_screened_uids(m_account, 77), QSet<QString>{"3"});
    // INBOX's noted value is still 77, so noting it again is no change.
    EXPECT_FALSE(store::note_uid_validity(m_account, 77));
}

// The mail is saved under validity 77 and looked up under 78, as after a renumbering, when the UID
// no longer identifies it and the Message-ID has to.
TEST_F(AccountFolders, earlier_mail_of_one_folder_is_not_known_in_another)
{
    store::save_mails(m_account, {new_mail(5, QStringLiteral("a"), QStringLiteral("<a@example.jp>"))}, 77,
                      JUNK);
    store::EarlierMail inbox = store::EarlierMail::read(m_account, 78);
    EXPECT_FALSE(inbox.take(QStringLiteral("<a@example.jp>"), {}, {}, {}, std::nullopt));
    store::EarlierMail junk = store::EarlierMail::read(m_account, 78, JUNK);
    // The remaining arguments are empty, which leaves the Message-ID as the one thing to match on.
    EXPECT_TRUE(junk.take(QStringLiteral("<a@example.jp>"), {}, {}, {}, std::nullopt));
}
