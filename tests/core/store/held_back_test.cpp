// Mail held back as forged: remembered like screened mail, but no permission change takes it in.
#include "store/account_folders.h"
#include "store/accounts.h"
#include "store/held_back.h"
#include "store/mail_batches.h"
#include "store/permissions.h"
#include "store/schema.h"
#include "store/screened_uids.h"
#include "support/qt_print.h"
#include "support/store_rows.h"
#include "support/temp_data_dir.h"

#include <functional>
#include <gtest/gtest.h>
#include <string>

namespace {

const QString BOSS = QStringLiteral("boss@example.co.jp");
const QString VERDICT = QStringLiteral("dmarc=fail spf=softfail dkim=none");

store::ScreenedMail mail_from(quint64 uid, const QString& sender, const QString& suspicion = QString())
{
    return {uid,
            sender,
            QStringLiteral("上司"),
            QStringLiteral("至急振り込みを"),
            timestamp::Timestamp::from_stored(QStringLiteral("2026-01-05T10:00:00")),
            QStringLiteral("<m%1@example.co.jp>").arg(uid),
            suspicion};
}

class HeldBack : public test_support::StoreTest
{
protected:
    void SetUp() override
    {
        test_support::StoreTest::SetUp();
        m_account = test_support::insert_account(QStringLiteral("me@example.jp"));
        store::add_whitelist(BOSS);
        ASSERT_EQ(store::record_screened(m_account, 7, {mail_from(5, BOSS, VERDICT)}), 1);
    }
    qint64 count(const char* table) const
    {
        return test_support::scalar(QByteArray("SELECT COUNT(*) FROM ").append(table).constData());
    }
    qint64 m_account = 0;
};

TEST_F(HeldBack, is_remembered_and_listed_but_reports_no_pending_sender)
{
    EXPECT_EQ(store::get_held_back_uids(m_account, 7), QSet<QString>{QStringLiteral("5")});
    EXPECT_TRUE(store::get_held_back_uids(m_account, 8).isEmpty());
    const std::vector<store::HeldBackMail> listed = store::get_held_back_mails();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].uid, 5u);
    EXPECT_EQ(listed[0].sender_address, BOSS);
    EXPECT_EQ(listed[0].suspicion, VERDICT);
    EXPECT_EQ(listed[0].account_email, QStringLiteral("me@example.jp"));
    EXPECT_EQ(store::get_held_back_count(), 1);
    EXPECT_EQ(count("pending_senders"), 0);
    EXPECT_EQ(count("screened_uids"), 0) << "the permitted sender's mail is not screened mail";
    // Read again (a released memory, a racing run): still one row.
    EXPECT_EQ(store::record_screened(m_account, 7, {mail_from(5, BOSS, VERDICT)}), 0);
    EXPECT_EQ(store::get_held_back_count(), 1);
}

// Every way a permission is written must leave the held-back mail held back: it is neither stored nor
// released to be read again, or the forged mail would come in with the sender's next permit.
TEST_F(HeldBack, stays_held_back_through_every_permission_write)
{
    const struct
    {
        const char* name;
        std::function<void()> write;
    } writes[] = {
        {"domain entry", [] { store::add_whitelist(QStringLiteral("@example.co.jp")); }},
        {"permit from the pending page",
         [] { store::allow_pending_sender(QStringLiteral("Boss@Example.co.jp"), QString(), std::nullopt); }},
        {"subject keyword", [] { store::add_subject_keyword(QStringLiteral("振り込み")); }},
        {"entry deleted and made again",
         [] {
             for (const store::WhitelistEntry& entry : store::get_all_whitelist())
                 store::delete_whitelist(entry.id);
             store::add_whitelist(BOSS);
         }},
    };
    for (const auto& row : writes) {
        row.write();
        EXPECT_EQ(store::get_held_back_uids(m_account, 7), QSet<QString>{QStringLiteral("5")}) << row.name;
        EXPECT_EQ(store::get_held_back_count(), 1) << row.name;
        EXPECT_TRUE(store::get_taken_in_uids(m_account, 7).isEmpty()) << row.name;
    }
}

TEST_F(HeldBack, taken_in_is_read_again_and_leaves_once_stored)
{
    store::take_in_held_back(m_account, store::INBOX_MAILBOX, 5);
    EXPECT_TRUE(store::get_held_back_uids(m_account, 7).isEmpty()) << "the next fetch reads it";
    EXPECT_EQ(store::get_taken_in_uids(m_account, 7), QSet<quint64>{5});
    EXPECT_EQ(store::get_held_back_count(), 0);
    // The fetch stored it.
    store::record_screened(m_account, 7, {}, {5});
    EXPECT_EQ(count("held_back_mails"), 0);
}

TEST_F(HeldBack, taken_in_and_refused_for_its_sender_becomes_screened_mail)
{
    store::take_in_held_back(m_account, store::INBOX_MAILBOX, 5);
    for (const store::WhitelistEntry& entry : store::get_all_whitelist())
        store::delete_whitelist(entry.id);
    store::record_screened(m_account, 7, {mail_from(5, BOSS)});
    EXPECT_EQ(count("held_back_mails"), 0);
    EXPECT_EQ(store::get_screened_uids(m_account, 7), QSet<QString>{QStringLiteral("5")});
    EXPECT_EQ(count("pending_senders"), 1);
}

TEST_F(HeldBack, dismissed_stays_skipped_and_unlisted)
{
    store::dismiss_held_back(m_account, store::INBOX_MAILBOX, 5);
    EXPECT_EQ(store::get_held_back_uids(m_account, 7), QSet<QString>{QStringLiteral("5")});
    EXPECT_TRUE(store::get_taken_in_uids(m_account, 7).isEmpty());
    EXPECT_TRUE(store::get_held_back_mails().empty());
    EXPECT_EQ(store::get_held_back_count(), 0);
}

TEST_F(HeldBack, goes_with_a_new_uid_validity_and_with_its_account)
{
    store::note_uid_validity(m_account, 7);
    EXPECT_TRUE(store::note_uid_validity(m_account, 8));
    EXPECT_EQ(count("held_back_mails"), 0) << "the UID names another message now";

    store::record_screened(m_account, 8, {mail_from(6, BOSS, VERDICT)});
    store::delete_account(m_account);
    EXPECT_EQ(count("held_back_mails"), 0);
}

// UIDs of two server folders say nothing of each other, even where the server gave both the same
// UIDVALIDITY (Dovecot does for folders made in the same second): a forged UID 5 held back in one folder
// must neither keep the other folder's UID 5 out nor be taken in, stored or forgotten through it.
struct FolderPair
{
    const char* name;
    QString held;  // where the forged message lies
    QString other; // where a genuine message has the same UID
};

void PrintTo(const FolderPair& row, std::ostream* os)
{
    *os << row.name;
}

class HeldBackPerFolder : public test_support::StoreTest, public testing::WithParamInterface<FolderPair>
{
protected:
    void SetUp() override
    {
        test_support::StoreTest::SetUp();
        m_account = test_support::insert_account(QStringLiteral("me@example.jp"));
        store::add_whitelist(BOSS);
        const QString& held = GetParam().held;
        const QString& other = GetParam().other;
        store::note_uid_validity(m_account, 77, held);
        store::note_uid_validity(m_account, 77, other);
        ASSERT_EQ(store::record_screened(m_account, 77, {mail_from(5, BOSS, VERDICT)}, {},
                                         store::SCREENED_WINDOW_DAYS, held),
                  1);
        // The other folder's UID 5 is stored, and a fetch that stores it forgets that folder's row.
        store::NewMail genuine{5,
                               BOSS,
                               QStringLiteral("上司"),
                               QStringLiteral("本物"),
                               timestamp::Timestamp::from_stored(QStringLiteral("2026-01-05T10:00:00")),
                               QStringLiteral("本文"),
                               false,
                               QByteArray("From: boss@example.co.jp\r\n\r\n本文"),
                               QStringLiteral("<genuine@example.co.jp>")};
        ASSERT_EQ(store::save_mails(m_account, {genuine}, 77, other), 1);
        store::record_screened(m_account, 77, {}, {5}, store::SCREENED_WINDOW_DAYS, other);
    }
    qint64 m_account = 0;
};

TEST_P(HeldBackPerFolder, is_kept_and_answered_in_its_own_folder_only)
{
    const QString& held = GetParam().held;
    const QString& other = GetParam().other;
    EXPECT_EQ(store::get_held_back_uids(m_account, 77, held), QSet<QString>{QStringLiteral("5")});
    EXPECT_TRUE(store::get_held_back_uids(m_account, 77, other).isEmpty())
        << "the other folder's UID 5 is read as its own message";
    std::vector<store::HeldBackMail> listed = store::get_held_back_mails();
    ASSERT_EQ(listed.size(), 1u) << "storing the other folder's UID 5 did not forget it";
    EXPECT_EQ(listed[0].mailbox, held);

    // Refused plainly in the other folder (its sender no longer permitted there) changes nothing here.
    store::record_screened(m_account, 77, {mail_from(5, BOSS)}, {}, store::SCREENED_WINDOW_DAYS, other);
    EXPECT_EQ(store::get_held_back_count(), 1);

    // An answer given for the other folder's UID 5 is no answer for this one.
    store::take_in_held_back(m_account, other, 5);
    store::dismiss_held_back(m_account, other, 5);
    EXPECT_EQ(store::get_held_back_count(), 1);
    EXPECT_TRUE(store::get_taken_in_uids(m_account, 77, held).isEmpty());
    store::take_in_held_back(m_account, listed[0].mailbox, listed[0].uid);
    EXPECT_EQ(store::get_taken_in_uids(m_account, 77, held), QSet<quint64>{5});
    EXPECT_TRUE(store::get_taken_in_uids(m_account, 77, other).isEmpty());
    store::dismiss_held_back(m_account, held, 5);

    // A new UIDVALIDITY of the other folder leaves it; one of its own folder forgets it.
    EXPECT_TRUE(store::note_uid_validity(m_account, 78, other));
    EXPECT_EQ(store::get_held_back_uids(m_account, 77, held), QSet<QString>{QStringLiteral("5")});
    EXPECT_TRUE(store::note_uid_validity(m_account, 78, held));
    EXPECT_EQ(test_support::scalar("SELECT COUNT(*) FROM held_back_mails"), 0);
}

// The same forged UID in both folders is two messages, each held back on its own.
TEST_P(HeldBackPerFolder, the_same_uid_forged_in_both_folders_is_held_back_twice)
{
    EXPECT_EQ(store::record_screened(m_account, 77, {mail_from(5, BOSS, VERDICT)}, {},
                                     store::SCREENED_WINDOW_DAYS, GetParam().other),
              1);
    EXPECT_EQ(store::get_held_back_count(), 2);
}

INSTANTIATE_TEST_SUITE_P(
    Store, HeldBackPerFolder,
    testing::Values(FolderPair{"held_in_inbox", store::INBOX_MAILBOX, QStringLiteral("Junk")},
                    FolderPair{"held_in_junk", QStringLiteral("Junk"), store::INBOX_MAILBOX}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(HeldBack, authserv_id_is_learnt_once_and_set_by_the_user)
{
    const auto stored_id = [this] {
        for (const store::Account& account : store::get_all_accounts_without_passwords()) {
            if (account.id == m_account)
                return account.authserv_id;
        }
        return QStringLiteral("(no account)");
    };
    EXPECT_EQ(stored_id(), QString());
    EXPECT_FALSE(store::learn_authserv_id(m_account, QStringLiteral("  ")));
    EXPECT_TRUE(store::learn_authserv_id(m_account, QStringLiteral(" MX.Google.com ")));
    EXPECT_FALSE(store::learn_authserv_id(m_account, QStringLiteral("other.example")));
    EXPECT_EQ(stored_id(), QStringLiteral("mx.google.com"));
    store::set_authserv_id(m_account, QStringLiteral("Mail.Example.org"));
    EXPECT_EQ(stored_id(), QStringLiteral("mail.example.org"));
    store::set_authserv_id(m_account, QString());
    EXPECT_TRUE(store::learn_authserv_id(m_account, QStringLiteral("mx.google.com")))
        << "an emptied id is learnt again";
}

} // namespace
