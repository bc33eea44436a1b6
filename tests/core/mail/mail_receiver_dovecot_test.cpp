// The receiver end to end against the throwaway Dovecot: the whole fetch over STARTTLS, and the server's
// mailbox exactly as before (no flag set, nothing moved). Uses the second test user's INBOX only, so that
// it can run beside the connection tests. The tests of this file may run at the same time, so each one
// compares the state (UIDs, flags, count) of the messages marked with its own run id.
#include "mail/mail_receiver.h"
#include "mail/receive_error.h"
#include "store/sender_filter.h"
#include "support/qt_print.h"
#include "support/test_imap_server.h"
#include "support/unique_names.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

// The header check the fetch worker makes: the store's sender filter over these entries and keywords.
mail::SenderPredicate permitted_by(const QSet<QString>& whitelist, const QSet<QString>& keywords = {})
{
    return [filter = store::SenderFilter(whitelist, keywords)](
               const QString& address, const QString& subject) { return filter.permits(address, subject); };
}

QByteArray marked_mail(const QString& from, const QString& subject)
{
    return QStringLiteral("From: %1\r\nSubject: %2\r\nDate: Mon, 3 Mar 2025 10:00:00 +0900\r\n\r\nbody\r\n")
        .arg(from, subject)
        .toUtf8();
}

// The UID of the one message whose Subject carries the marker.
QString uid_of(const test_support::TestImapServer& server, const QString& user, const QString& marker)
{
    const QString state = QString::fromUtf8(server.mailbox_state_of_subject(user, marker));
    return QRegularExpression(QStringLiteral("uid: (\\d+)")).match(state).captured(1);
}

// A receiver on the second test user's INBOX over implicit TLS.
std::unique_ptr<mail::MailReceiver> receiver_of(const test_support::TestImapServer& server)
{
    auto receiver = std::make_unique<mail::MailReceiver>(server.host, server.tls_port, true, server.user2,
                                                         server.password2);
    receiver->set_extra_ca_certificates(server.ca_certificates());
    return receiver;
}

// The subjects (with the run's marker) of the mail returned.
QStringList subjects_of(const std::vector<mail::MailMessage>& mails, const QString& run)
{
    QStringList subjects;
    for (const mail::MailMessage& m : mails)
        if (m.subject.contains(run))
            subjects << m.subject;
    return subjects;
}

TEST(MailReceiverDovecot, fetches_permitted_mail_read_only_over_starttls)
{
    SKIP_WITHOUT_TEST_IMAP_SERVER();
    const test_support::TestImapServer server = *test_support::test_imap_server();
    const QString run = test_support::new_run_id();
    const auto mail = [&](const QString& from, const QString& subject) {
        return QStringLiteral("From: %1\r\nSubject: %2 %3\r\nDate: Mon, 3 Mar 2025 10:00:00 +0900\r\n"
                              "Content-Type: text/plain; charset=utf-8\r\n\r\n本文 %3\r\n")
            .arg(from, subject, run)
            .toUtf8();
    };
    server.deliver(server.user2,
                   mail(QStringLiteral("Boss <boss-%1@corp.example>").arg(run), QStringLiteral("Q1")));
    server.deliver(server.user2,
                   mail(QStringLiteral("stranger-%1@else.example").arg(run), QStringLiteral("Buy")));
    server.deliver(server.user2,
                   mail(QStringLiteral("shop-%1@else.example").arg(run), QStringLiteral("請求書")));
    const QByteArray before = server.mailbox_state_of_subject(server.user2, run);
    ASSERT_EQ(before.count("uid:"), 3);

    mail::MailReceiver receiver(server.starttls_host, server.plain_port, false, server.user2,
                                server.password2);
    receiver.set_extra_ca_certificates(server.ca_certificates());
    receiver.set_window(2); // more messages than the window: the window refills
    std::vector<QString> unmatched;
    std::vector<mail::MailMessage> mails;
    {
        mail::ReceiverSession session(receiver);
        mail::FetchOptions options;
        options.on_refused = [&](const mail::RefusedHeader& refused) {
            unmatched.push_back(refused.sender_address);
        };
        mails = receiver.fetch_new_mails(
            permitted_by({QStringLiteral("@CORP.example")}, {QStringLiteral("請求書")}), options);
    }
    std::vector<QString> ours;
    for (const mail::MailMessage& m : mails) {
        if (m.subject.endsWith(run)) {
            ours.push_back(m.sender_address);
            EXPECT_EQ(m.received_at, QStringLiteral("2025-03-03T10:00:00+09:00"));
            EXPECT_EQ(m.plain_body.trimmed(), QStringLiteral("本文 %1").arg(run));
            ASSERT_TRUE(m.raw_bytes.has_value());
        }
    }
    EXPECT_EQ(ours, (std::vector<QString>{QStringLiteral("boss-%1@corp.example").arg(run),
                                          QStringLiteral("shop-%1@else.example").arg(run)}));
    EXPECT_NE(
        std::find(unmatched.begin(), unmatched.end(), QStringLiteral("stranger-%1@else.example").arg(run)),
        unmatched.end());
    EXPECT_EQ(server.mailbox_state_of_subject(server.user2, run), before);
}

} // namespace

namespace {

// Dovecot's INTERNALDATE of a maildir message is its file's time: messages written 100 days back fall
// outside the search (neither fetched nor reported), 80 days back inside.
TEST(MailReceiverDovecot, searches_the_last_90_days_only)
{
    SKIP_WITHOUT_TEST_IMAP_SERVER();
    const test_support::TestImapServer server = *test_support::test_imap_server();
    const QString run = test_support::new_run_id();
    const QString boss = QStringLiteral("boss-%1@corp.example").arg(run);
    const QDateTime now = QDateTime::currentDateTime();
    server.deliver(server.user2, marked_mail(boss, QStringLiteral("today %1").arg(run)));
    server.deliver_dated(server.user2, marked_mail(boss, QStringLiteral("80 days %1").arg(run)),
                         now.addDays(-80));
    server.deliver_dated(server.user2, marked_mail(boss, QStringLiteral("100 days %1").arg(run)),
                         now.addDays(-100));
    server.deliver_dated(
        server.user2,
        marked_mail(QStringLiteral("old-%1@else.example").arg(run), QStringLiteral("old %1").arg(run)),
        now.addDays(-100));
    ASSERT_EQ(server.mailbox_state_of_subject(server.user2, run).count("uid:"), 4);
    const QByteArray before = server.mailbox_state_of_subject(server.user2, run);

    auto receiver = receiver_of(server);
    QStringList unmatched;
    std::vector<mail::MailMessage> mails;
    {
        mail::ReceiverSession session(*receiver);
        mail::FetchOptions options;
        options.on_refused = [&](const mail::RefusedHeader& refused) { unmatched << refused.sender_address; };
        mails = receiver->fetch_new_mails(permitted_by({boss}), options);
    }
    // The UIDs of files delivered together follow Dovecot's reading order of the directory: compare
    // the set, not the order.
    QStringList fetched = subjects_of(mails, run);
    fetched.sort();
    EXPECT_EQ(fetched,
              (QStringList{QStringLiteral("80 days %1").arg(run), QStringLiteral("today %1").arg(run)}));
    EXPECT_FALSE(unmatched.contains(QStringLiteral("old-%1@else.example").arg(run)));
    EXPECT_EQ(server.mailbox_state_of_subject(server.user2, run), before);
}

// Another mail program expunges messages while the fetch runs (from the callback, with the window at
// one so that the next command has not gone out yet): one before its header is fetched, one between
// the phases. Both are passed over without an error; the rest of the fetch is as usual.
TEST(MailReceiverDovecot, messages_expunged_during_the_fetch_are_skipped)
{
    SKIP_WITHOUT_TEST_IMAP_SERVER();
    const test_support::TestImapServer server = *test_support::test_imap_server();
    const QString run = test_support::new_run_id();
    const QString boss = QStringLiteral("boss-%1@corp.example").arg(run);
    const auto stranger = [&](int n) { return QStringLiteral("stranger%1-%2@else.example").arg(n).arg(run); };
    server.deliver(server.user2, marked_mail(stranger(1), QStringLiteral("s1 %1").arg(run)));
    server.deliver(server.user2, marked_mail(boss, QStringLiteral("p1 %1").arg(run)));
    server.deliver(server.user2, marked_mail(boss, QStringLiteral("p2 %1").arg(run)));
    server.deliver(server.user2, marked_mail(boss, QStringLiteral("p3 %1").arg(run)));
    server.deliver(server.user2, marked_mail(stranger(2), QStringLiteral("s2 %1").arg(run)));
    const QString p1 = uid_of(server, server.user2, QStringLiteral("p1 %1").arg(run));
    const QString p2 = uid_of(server, server.user2, QStringLiteral("p2 %1").arg(run));
    ASSERT_FALSE(p1.isEmpty());
    ASSERT_FALSE(p2.isEmpty());

    auto receiver = receiver_of(server);
    receiver->set_window(1);
    QStringList unmatched;
    QByteArray after_expunges;
    std::vector<mail::MailMessage> mails;
    {
        mail::ReceiverSession session(*receiver);
        mail::FetchOptions options;
        options.on_refused = [&](const mail::RefusedHeader& refused) {
            const QString& address = refused.sender_address;
            unmatched << address;
            if (address == stranger(1)) {
                server.expunge(server.user2, p1); // its header is fetched next
            } else if (address == stranger(2)) {
                server.expunge(server.user2, p2); // matched already: its body is fetched next
                after_expunges = server.mailbox_state_of_subject(server.user2, run);
            }
        };
        mails = receiver->fetch_new_mails(permitted_by({boss}), options);
    }
    EXPECT_EQ(subjects_of(mails, run), QStringList{QStringLiteral("p3 %1").arg(run)});
    // Dovecot answers an expunged message with NIL data: no mail, not even an empty one.
    for (const mail::MailMessage& m : mails)
        EXPECT_TRUE(m.uid != p1 && m.uid != p2) << "expunged UID " << m.uid.toStdString() << " returned";
    EXPECT_TRUE(unmatched.contains(stranger(1)));
    EXPECT_TRUE(unmatched.contains(stranger(2)));
    ASSERT_EQ(after_expunges.count("uid:"), 3);
    EXPECT_EQ(server.mailbox_state_of_subject(server.user2, run), after_expunges);
}

// A stop requested in the header phase ends the fetch as stopped; the mailbox is as before.
TEST(MailReceiverDovecot, a_stop_during_the_fetch_ends_it_and_changes_nothing)
{
    SKIP_WITHOUT_TEST_IMAP_SERVER();
    const test_support::TestImapServer server = *test_support::test_imap_server();
    const QString run = test_support::new_run_id();
    const QString boss = QStringLiteral("boss-%1@corp.example").arg(run);
    server.deliver(server.user2, marked_mail(QStringLiteral("s-%1@else.example").arg(run),
                                             QStringLiteral("s %1").arg(run)));
    server.deliver(server.user2, marked_mail(boss, QStringLiteral("p %1").arg(run)));
    const QByteArray before = server.mailbox_state_of_subject(server.user2, run);
    ASSERT_EQ(before.count("uid:"), 2);

    auto receiver = receiver_of(server);
    receiver->set_window(1);
    bool stop = false;
    receiver->set_stop_check([&stop] { return stop; });
    bool stopped = false;
    {
        mail::ReceiverSession session(*receiver);
        try {
            mail::FetchOptions options;
            options.on_refused = [&stop](const mail::RefusedHeader&) { stop = true; };
            receiver->fetch_new_mails(permitted_by({boss}), options);
        } catch (const mail::ReceiveError& e) {
            stopped = e.stopped();
        }
    }
    EXPECT_TRUE(stopped);
    EXPECT_FALSE(receiver->is_connected());
    EXPECT_EQ(server.mailbox_state_of_subject(server.user2, run), before);
}

// A keyword holding "[" set by another mail program: Dovecot lists it in the mailbox's FLAGS for as long
// as the mailbox lives, even after the message loses it, and the fetch goes on reading the mail.
TEST(MailReceiverDovecot, a_keyword_with_an_opening_bracket_does_not_block_the_fetch)
{
    SKIP_WITHOUT_TEST_IMAP_SERVER();
    const test_support::TestImapServer server = *test_support::test_imap_server();
    const QString run = test_support::new_run_id();
    const QString boss = QStringLiteral("boss-%1@corp.example").arg(run);
    server.deliver(server.user2, marked_mail(boss, QStringLiteral("kept %1").arg(run)));
    server.deliver(server.user2, marked_mail(boss, QStringLiteral("removed %1").arg(run)));
    const QString kept = uid_of(server, server.user2, QStringLiteral("kept %1").arg(run));
    const QString removed = uid_of(server, server.user2, QStringLiteral("removed %1").arg(run));
    ASSERT_FALSE(kept.isEmpty());
    ASSERT_FALSE(removed.isEmpty());
    server.set_keyword(server.user2, kept, QStringLiteral("foo[1"));
    server.set_keyword(server.user2, removed, QStringLiteral("bar[2"));
    server.set_keyword(server.user2, removed, QStringLiteral("bar[2"), false);
    const QByteArray before = server.mailbox_state_of_subject(server.user2, run);
    ASSERT_TRUE(before.contains("foo[1")) << before.toStdString();

    auto receiver = receiver_of(server);
    std::vector<mail::MailMessage> mails;
    {
        mail::ReceiverSession session(*receiver);
        mails = receiver->fetch_new_mails(permitted_by({boss}));
    }
    QStringList fetched = subjects_of(mails, run);
    fetched.sort();
    EXPECT_EQ(fetched,
              (QStringList{QStringLiteral("kept %1").arg(run), QStringLiteral("removed %1").arg(run)}));
    EXPECT_EQ(server.mailbox_state_of_subject(server.user2, run), before);
}

} // namespace

namespace {

// A Japanese password goes as AUTHENTICATE PLAIN, inline (Dovecot offers SASL-IR), in the same write as
// the EXAMINE and UID SEARCH when the login is held back, or on its own.
TEST(MailReceiverDovecot, a_japanese_password_signs_in_with_either_login_timing)
{
    SKIP_WITHOUT_TEST_IMAP_SERVER();
    const test_support::TestImapServer server = *test_support::test_imap_server();
    ASSERT_FALSE(server.user7.isEmpty()) << "start-dovecot gives no user with a Japanese password";
    const QString run = test_support::new_run_id();
    server.deliver(server.user7,
                   marked_mail(QStringLiteral("boss@corp.example"), QStringLiteral("note %1").arg(run)));
    for (const auto timing :
         {mail::MailReceiver::LoginTiming::Now, mail::MailReceiver::LoginTiming::WithFirstCommands}) {
        mail::MailReceiver receiver(server.host, server.tls_port, true, server.user7, server.password7);
        receiver.set_extra_ca_certificates(server.ca_certificates());
        mail::ReceiverSession session(receiver, timing);
        EXPECT_EQ(
            subjects_of(receiver.fetch_new_mails(permitted_by({QStringLiteral("boss@corp.example")})), run),
            QStringList{QStringLiteral("note %1").arg(run)});
    }
}

} // namespace
