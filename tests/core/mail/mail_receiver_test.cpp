/*
 * Runs the IMAP receiver against a fake server that plays a fixed script of expected client lines
 * and canned answers, and checks what comes back. A typical test builds the script with the
 * helpers below, hands it to a FakeImapServer, runs one fetch, then checks that server.result() is
 * empty, meaning the dialogue went as written, before it looks at the mail, refusals, error or
 * log. Client tags count up by one per command, so adding or removing a command in a script shifts
 * every later tag, the LOGOUT's included. The last part does the same for the folder list.
 */
#include "mail/mail_receiver.h"
#include "mail/receive_error.h"
#include "store/sender_filter.h"
#include "support/fake_imap_server.h"
#include "support/log_capture.h"
#include "support/qt_print.h"

#include <QDateTime>
#include <QLocale>
#include <QTcpServer>
#include <gtest/gtest.h>

using mail::MailReceiver;
using mail::ReceiveError;
using test_support::FakeImapServer;

namespace {

// ---- Scripted fetches ----------------------------------------------------------------------------

const QByteArray GREETING = "S: * OK [CAPABILITY IMAP4rev1] Fake ready.";
// Has to agree with the user and password the scripted receivers are built with, in the quoted
// form the client writes. It takes the first tag, A0001; the next command is always A0002.
const QByteArray LOGIN = R"(C: A0001 LOGIN "me@x.example" "pw")";

// The date the SEARCH line must carry, worked out at the moment the script is built. On 3 March
// 2025 it gives 03-Dec-2024, with the leading zero that "dd" keeps.
QByteArray since_90_days()
{
    // The C locale fixes the English month names whatever the default locale is, so the expected
    // line stays the same in the test that switches the default to Japanese.
    return QLocale::c()
        .toString(QDateTime::currentDateTime().addDays(-90).date(), QStringLiteral("dd-MMM-yyyy"))
        .toLatin1();
}

// The dialogue shared by most fetch scripts, from the greeting to the end of the search. It uses
// up tags A0001 to A0003, so what follows starts at A0004. The uids are pasted in as given, which
// lets a test send zero-padded numbers, or an empty string for a search that finds nothing.
QByteArrayList opening(const QByteArray& uids)
{
    // The EXISTS count stays at 4 however many uids are passed; tests with three, five or nine
    // uids use it unchanged, so the fetch has to follow the SEARCH line and not this count.
    return {GREETING,
            LOGIN,
            "S: A0001 OK Logged in",
            R"(C: A0002 EXAMINE "INBOX")",
            "S: * 4 EXISTS",
            "S: A0002 OK [READ-ONLY] Examined",
            "C: A0003 UID SEARCH SINCE " + since_90_days(),
            "S: * SEARCH " + uids,
            "S: A0003 OK Search done"};
}

// A complete header block including the blank line that ends it, as BODY[HEADER] returns it. The
// arguments go in as raw UTF-8 bytes without any encoding, which is how the Japanese subject is
// sent. The fixed date is the one the tests expect back as 2025-03-03T10:00:00+09:00.
QByteArray header(const char* from, const char* subject)
{
    return QByteArray("From: ") + from + "\r\nSubject: " + subject +
           "\r\nDate: Mon, 3 Mar 2025 10:00:00 +0900\r\n\r\n";
}

// The same header with a one-line body after it, so the header answer for a message is an exact
// prefix of its body answer. Tests compare raw_bytes with this value to show that nothing was
// changed on the way.
QByteArray message(const char* from, const char* subject)
{
    return header(from, subject) + "Body text.\r\n";
}

// An untagged FETCH answer with the section as a literal.
QByteArray fetch_answer(int seq, int uid, const QByteArray& section, const QByteArray& bytes)
{
    // The number in braces is the length in bytes, not characters, and must match exactly, because
    // the client reads that many bytes before it looks for the closing parenthesis. "S|" is used
    // where the line ends are written out, since the literal holds its own. No RFC822.SIZE is
    // given, so the receiver does not learn the size of the message from this answer.
    return "S| * " + QByteArray::number(seq) + " FETCH (UID " + QByteArray::number(uid) + ' ' + section +
           " {" + QByteArray::number(bytes.size()) + "}\r\n" + bytes + ")\r\n";
}

// The command of phase one. PEEK keeps the server from setting \Seen, and RFC822.SIZE is asked for
// with the header so that the size is known before any body is requested.
QByteArray header_fetch(const char* tag, int uid)
{
    return QByteArray("C: ") + tag + " UID FETCH " + QByteArray::number(uid) +
           " (UID RFC822.SIZE BODY.PEEK[HEADER])";
}

// The command of phase two, sent for permitted messages only. PEEK matters here as well, since a
// plain BODY[] would mark the message as read.
QByteArray body_fetch(const char* tag, int uid)
{
    return QByteArray("C: ") + tag + " UID FETCH " + QByteArray::number(uid) + " (UID BODY.PEEK[])";
}

// A refused sender as the caller would list it. The defaulted comparison covers all four fields,
// so one EXPECT_EQ on a vector checks both the contents and the order of the reports.
struct Unmatched
{
    QString address, name, subject, received_at;
    bool operator==(const Unmatched&) const = default;
};

// What one call of fetch() left behind. If the fetch throws, mails stays empty because the
// assignment never happens, while unmatched and refused keep what the callback had reported up to
// then.
struct FetchRun
{
    std::vector<mail::MailMessage> mails;
    std::vector<Unmatched> unmatched;
    std::vector<quint64> refused; // the UIDs handed to on_refused, with or without an address
    // Empty when no ReceiveError was thrown, so tests compare it with QString() to mean success.
    QString error;
    bool stopped = false;
};

// Runs a whole connect and fetch and turns a ReceiveError into data, so that a test can check the
// server's result and the error side by side. An absent keywords value becomes an empty set, while
// an absent seen value leaves skip_uids unset. An empty whitelist without keywords makes every
// header a refused one.
FetchRun fetch(FakeImapServer& server, const QSet<QString>& whitelist,
               int window = MailReceiver::DEFAULT_WINDOW,
               const std::optional<QSet<QString>>& keywords = std::nullopt,
               const std::optional<QSet<QString>>& seen = std::nullopt,
               MailReceiver::LoginTiming timing = MailReceiver::LoginTiming::Now)
{
    FetchRun run;
    // Local on purpose: nothing here calls disconnect(), yet the scripts end in a LOGOUT, which
    // has to be sent by the time the receiver is destroyed on return. The caller can therefore
    // check server.result() straight after this function.
    MailReceiver receiver(QStringLiteral("127.0.0.1"), server.port(), false, QStringLiteral("me@x.example"),
                          QStringLiteral("pw"));
    receiver.set_window(window);
    try {
        receiver.connect(timing);
        // The predicate passed below captures this filter by reference, so it must live until
        // fetch_new_mails returns.
        const store::SenderFilter filter(whitelist, keywords.value_or(QSet<QString>()));
        mail::FetchOptions options;
        if (seen)
            options.skip_uids = [&seen](quint64) { return *seen; };
        // Every refused header is counted; those with an address are listed, as the pending list does.
        options.on_refused = [&](const mail::RefusedHeader& refused) {
            // Recorded before the address check, so a header without a sender shows up in refused
            // but not in unmatched.
            run.refused.push_back(refused.uid);
            if (!refused.sender_address.isEmpty())
                run.unmatched.push_back(
                    {refused.sender_address, refused.sender_name, refused.subject, refused.received_at});
        };
        run.mails = receiver.fetch_new_mails(
            [&filter](const QString& address, const QString& subject) {
                return filter.permits(address, subject);
            },
            options);
    } catch (const ReceiveError& e) {
        run.error = e.message();
        run.stopped = e.stopped();
    }
    return run;
}

TEST(MailReceiverScripted, gates_by_whitelist_and_keyword_and_skips_seen_and_expunged)
{
    // Of the five uids found, 12 is already seen, so only 3, 7, 9 and 15 get a header command,
    // tags A0004 to A0007. 3 passes by its sender and 15 by its subject, 7 is refused and 9 has no
    // data, which leaves two body commands and puts the LOGOUT at A0010.
    QByteArrayList script = opening("3 7 9 12 15");
    script << header_fetch("A0004", 3) << header_fetch("A0005", 7) << header_fetch("A0006", 9)
           << header_fetch("A0007", 15)
           // Answers out of order and with unsolicited FLAGS in between: matched by UID, not by order.
           << fetch_answer(2, 7, "BODY[HEADER]", header("Stranger <s@else.example>", "Buy now"))
           << "S: * 1 FETCH (FLAGS (\\Seen))"
           << fetch_answer(1, 3, "BODY[HEADER]", header("Boss <boss@corp.example>", "Q1"))
           << "S: A0004 OK done"
           << "S: A0005 OK done"
           << "S: A0006 OK done" // 9 was expunged: no data
           << fetch_answer(4, 15, "BODY[HEADER]", header("x@y.example", "[請求書] March"))
           << "S: A0007 OK done" << body_fetch("A0008", 3) << body_fetch("A0009", 15)
           << fetch_answer(1, 3, "BODY[]", message("Boss <boss@corp.example>", "Q1")) << "S: A0008 OK done"
           << fetch_answer(4, 15, "BODY[]", message("x@y.example", "[請求書] March")) << "S: A0009 OK done"
           << "C: A0010 LOGOUT"
           << "S: * BYE bye"
           << "S: A0010 OK done";
    FakeImapServer server(script);
    // The whitelist entry is a domain in mixed case, while the mail has it in lower case: the
    // match must ignore case. The keyword is what lets 15 in, as its sender is not on the list.
    const FetchRun run = fetch(server, {QStringLiteral("@Corp.Example")}, MailReceiver::DEFAULT_WINDOW,
                               QSet<QString>{QStringLiteral("請求書")}, QSet<QString>{QStringLiteral("12")});
    EXPECT_EQ(server.result(), QString());
    ASSERT_EQ(run.error, QString());
    ASSERT_EQ(run.mails.size(), 2u);
    EXPECT_EQ(run.mails[0].uid, QStringLiteral("3"));
    EXPECT_EQ(run.mails[0].sender_address, QStringLiteral("boss@corp.example"));
    EXPECT_EQ(run.mails[0].sender_name, QStringLiteral("Boss"));
    EXPECT_EQ(run.mails[0].received_at, QStringLiteral("2025-03-03T10:00:00+09:00"));
    EXPECT_EQ(run.mails[0].raw_bytes, message("Boss <boss@corp.example>", "Q1"));
    EXPECT_EQ(run.mails[1].uid, QStringLiteral("15"));
    // The one entry is uid 7. The seen uid 12 and the expunged uid 9 must not be reported as
    // refused senders.
    EXPECT_EQ(run.unmatched, (std::vector<Unmatched>{{QStringLiteral("s@else.example"),
                                                      QStringLiteral("Stranger"), QStringLiteral("Buy now"),
                                                      QStringLiteral("2025-03-03T10:00:00+09:00")}}));
}

TEST(MailReceiverScripted, window_of_one_is_strictly_sequential)
{
    // Each command stands after the tagged answer to the one before. The tags also show the two
    // phases: the body of 5, though permitted at once, is A0006 and comes after the header of 6,
    // so all headers are judged before the first body is asked for.
    QByteArrayList script = opening("5 6");
    script << header_fetch("A0004", 5) << fetch_answer(1, 5, "BODY[HEADER]", header("a@ok.example", "s"))
           << "S: A0004 OK done" << header_fetch("A0005", 6)
           << fetch_answer(2, 6, "BODY[HEADER]", header("b@no.example", "s")) << "S: A0005 OK done"
           << body_fetch("A0006", 5) << fetch_answer(1, 5, "BODY[]", message("a@ok.example", "s"))
           << "S: A0006 OK done"
           << "C: A0007 LOGOUT"
           << "S: A0007 OK done";
    FakeImapServer server(script);
    const FetchRun run = fetch(server, {QStringLiteral("a@ok.example")}, 1);
    EXPECT_EQ(server.result(), QString());
    EXPECT_EQ(run.error, QString());
    ASSERT_EQ(run.mails.size(), 1u);
    EXPECT_EQ(run.unmatched.size(), 1u);
}

// Past the byte budget of one fetch no further body is asked for, and the bodies already in flight
// are read but not kept: the messages before the budget ran out are returned, the rest wait.
TEST(MailReceiverScripted, body_budget_keeps_the_messages_before_it_ran_out)
{
    // One way of running out of budget. The header part of the script is built from the window in
    // the loop below; the bodies, which differ in kind, are written out here together with the tag
    // that the LOGOUT gets after them.
    struct Case
    {
        const char* name;
        int window;
        QByteArrayList bodies;
        QByteArray logout_tag;
    };
    // Headers take A0004 to A0006 in both cases. With a window of one, the first body uses up the
    // budget before a second can be asked for, so the LOGOUT is A0008. With a window of three, no
    // size came with the headers, so all three bodies are already requested when the first
    // arrives; the last two are read to keep the dialogue in step and then dropped, and the LOGOUT
    // is A0010.
    const Case cases[] = {
        {"sequential",
         1,
         {body_fetch("A0007", 1), fetch_answer(1, 1, "BODY[]", message("a@ok.example", "one")),
          "S: A0007 OK done"},
         "A0008"},
        {"in_flight_dropped",
         3,
         {body_fetch("A0007", 1), body_fetch("A0008", 2), body_fetch("A0009", 3),
          fetch_answer(1, 1, "BODY[]", message("a@ok.example", "one")), "S: A0007 OK done",
          fetch_answer(2, 2, "BODY[]", message("a@ok.example", "two")), "S: A0008 OK done",
          fetch_answer(3, 3, "BODY[]", message("a@ok.example", "three")), "S: A0009 OK done"},
         "A0010"},
    };
    for (const Case& row : cases) {
        QByteArrayList script = opening("1 2 3");
        // The order of the lines has to fit the window. A client limited to one command would wait
        // for an answer while a script listing three commands first waits for the second, and
        // neither would move on.
        if (row.window == 1) {
            // uid 1 gives A0004 and uid 3 gives A0006; this form works only while the number has
            // one digit. The temporary QByteArray lives to the end of the statement, long enough
            // for header_fetch to copy its text.
            for (int uid = 1; uid <= 3; ++uid)
                script << header_fetch(QByteArray("A000" + QByteArray::number(uid + 3)).constData(), uid)
                       << fetch_answer(uid, uid, "BODY[HEADER]", header("a@ok.example", "s"))
                       << "S: A000" + QByteArray::number(uid + 3) + " OK done";
        } else {
            script << header_fetch("A0004", 1) << header_fetch("A0005", 2) << header_fetch("A0006", 3);
            for (int uid = 1; uid <= 3; ++uid)
                script << fetch_answer(uid, uid, "BODY[HEADER]", header("a@ok.example", "s"))
                       << "S: A000" + QByteArray::number(uid + 3) + " OK done";
        }
        script << row.bodies << "C: " + row.logout_tag + " LOGOUT"
               << "S: " + row.logout_tag + " OK done";
        FakeImapServer server(script);
        MailReceiver receiver(QStringLiteral("127.0.0.1"), server.port(), false,
                              QStringLiteral("me@x.example"), QStringLiteral("pw"));
        receiver.set_window(row.window);
        receiver.set_body_budget(10); // less than one message
        std::vector<mail::MailMessage> mails;
        {
            // Leaving this block ends the session and sends the LOGOUT, so the block must close
            // before server.result() is read.
            mail::ReceiverSession session(receiver);
            mails = receiver.fetch_new_mails([](const QString& address, const QString&) {
                return address == QStringLiteral("a@ok.example");
            });
        }
        EXPECT_EQ(server.result(), QString()) << row.name;
        ASSERT_EQ(mails.size(), 1u) << row.name;
        EXPECT_EQ(mails[0].uid, QStringLiteral("1")) << row.name;
    }
}

// A message expunged by another client after the search is answered with NIL data (Dovecot does so):
// it is passed over, never returned as an empty mail.
TEST(MailReceiverScripted, nil_message_data_skips_the_uid)
{
    // Both NIL answers are closed by a tagged OK, not a NO, so the receiver must notice the
    // missing data itself and cannot rely on the status. 5 drops out in phase one and 4, whose
    // header was fine, in phase two.
    QByteArrayList script = opening("4 5");
    script << header_fetch("A0004", 4) << header_fetch("A0005", 5)
           << fetch_answer(1, 4, "BODY[HEADER]", header("a@ok.example", "four")) << "S: A0004 OK done"
           << "S: * 2 FETCH (UID 5 BODY[HEADER] NIL)"
           << "S: A0005 OK [EXPUNGEISSUED] Some messages were already expunged" << body_fetch("A0006", 4)
           << "S: * 1 FETCH (UID 4 BODY[] NIL)"
           << "S: A0006 OK [EXPUNGEISSUED] Some messages were already expunged"
           << "C: A0007 LOGOUT"
           << "S: A0007 OK done";
    FakeImapServer server(script);
    const FetchRun run = fetch(server, {QStringLiteral("a@ok.example")}, MailReceiver::DEFAULT_WINDOW,
                               QSet<QString>{QString()}); // an empty keyword matches every subject
    EXPECT_EQ(server.result(), QString());
    EXPECT_EQ(run.error, QString());
    EXPECT_TRUE(run.mails.empty());
    EXPECT_TRUE(run.unmatched.empty());
}

TEST(MailReceiverScripted, a_refused_uid_is_skipped_but_bad_ends_the_fetch_after_earlier_uids)
{
    // NO for 5 skips it; BAD for 7 fails the account after 6 was reported, as in sequence.
    QByteArrayList script = opening("5 6 7 8");
    // All four commands are in flight before the first answer, so the one for 8 is already out
    // when 7 fails; its answer is still in the script, and the LOGOUT follows as A0008. A NO
    // concerns one message, while a BAD ends the whole fetch.
    script << header_fetch("A0004", 5) << header_fetch("A0005", 6) << header_fetch("A0006", 7)
           << header_fetch("A0007", 8) << "S: A0004 NO [UNAVAILABLE] cannot read"
           << fetch_answer(2, 6, "BODY[HEADER]", header("b@no.example", "s")) << "S: A0005 OK done"
           << "S: A0006 BAD Error in IMAP command"
           << "S: A0007 OK done"
           << "C: A0008 LOGOUT"
           << "S: A0008 OK done";
    FakeImapServer server(script);
    test_support::LogCapture log("receiver");
    // The empty whitelist makes 6 a refused header, which gives the test something to see reported
    // ahead of the failure.
    const FetchRun run = fetch(server, {});
    EXPECT_EQ(server.result(), QString());
    EXPECT_EQ(run.error,
              QStringLiteral("メールヘッダの取得中にサーバーエラーが発生しました。\n"
                             "次回の自動受信で自動的に再試行します。\n詳細: Error in IMAP command"));
    // 6 is here although the fetch threw, because it was reported through the callback before the
    // answer for 7 was handled. The single warning belongs to 5; the BAD is told through the error
    // instead.
    ASSERT_EQ(run.unmatched.size(), 1u);
    EXPECT_EQ(run.unmatched[0].address, QStringLiteral("b@no.example"));
    ASSERT_EQ(log.warnings().size(), 1);
    EXPECT_TRUE(log.warnings()[0].contains(QStringLiteral("UID 5"))) << log.warnings()[0].toStdString();
}

// UIDs are numbers: leading zeros from the server are read as the number, commands and stored UIDs use
// its plain decimal form, and the seen set is compared in that form.
TEST(MailReceiverScripted, uids_are_read_as_numbers_and_written_in_plain_decimal)
{
    const QByteArray head = header("a@ok.example", "s");
    const QByteArray whole = message("a@ok.example", "s");
    QByteArrayList script = opening("007 0012");
    // Only 7 gets a header command, since "0012" must match "12" in the seen set. The header
    // answer repeats the padded form, so an answer too has to be matched to its command by number
    // and not by text.
    script << header_fetch("A0004", 7)
           << "S| * 1 FETCH (UID 0007 BODY[HEADER] {" + QByteArray::number(head.size()) + "}\r\n" + head +
                  ")\r\n"
           << "S: A0004 OK done" << body_fetch("A0005", 7)
           << "S| * 1 FETCH (UID 7 BODY[] {" + QByteArray::number(whole.size()) + "}\r\n" + whole + ")\r\n"
           << "S: A0005 OK done"
           << "C: A0006 LOGOUT"
           << "S: A0006 OK done";
    FakeImapServer server(script);
    const FetchRun run = fetch(server, {QStringLiteral("a@ok.example")}, MailReceiver::DEFAULT_WINDOW,
                               std::nullopt, QSet<QString>{QStringLiteral("12")});
    EXPECT_EQ(server.result(), QString());
    EXPECT_EQ(run.error, QString());
    ASSERT_EQ(run.mails.size(), 1u);
    EXPECT_EQ(run.mails[0].uid, QStringLiteral("7"));
}

// Answers wait for the answer of every earlier UID; a server that holds back the first answer while it
// sends the others cannot make them pile up past the limit.
TEST(MailReceiverScripted, answers_held_back_behind_an_earlier_uid_are_bounded)
{
    const QByteArray head = header("a@ok.example", "s");
    // The script has no answer at all for A0004. Those for 6 and 7 arrive complete but cannot be
    // handled before 5 is settled, so they have to be held in memory.
    QByteArrayList script = opening("5 6 7");
    script << header_fetch("A0004", 5) << header_fetch("A0005", 6) << header_fetch("A0006", 7)
           << fetch_answer(2, 6, "BODY[HEADER]", head) << "S: A0005 OK done"
           << fetch_answer(3, 7, "BODY[HEADER]", head) << "S: A0006 OK done"
           << "C: A0007 LOGOUT"
           << "S: A0007 OK done";
    FakeImapServer server(script);
    MailReceiver receiver(QStringLiteral("127.0.0.1"), server.port(), false, QStringLiteral("me@x.example"),
                          QStringLiteral("pw"));
    // This header block is 72 bytes long, so the limit is 108. After the answer for 6, 72 bytes
    // are waiting, which is allowed; the one for 7 makes it 144, and the fetch ends with an error
    // naming both 144 and 108.
    const qint64 limit = head.size() * 3 / 2; // one answer may wait, two may not
    receiver.set_held_limit(limit);
    int reported = 0;
    QString error;
    try {
        mail::ReceiverSession session(receiver);
        mail::FetchOptions options;
        options.on_refused = [&](const mail::RefusedHeader&) { ++reported; };
        receiver.fetch_new_mails({}, options);
    } catch (const ReceiveError& e) {
        error = e.message();
    }
    EXPECT_EQ(server.result(), QString());
    EXPECT_EQ(error, QStringLiteral("メールヘッダの取得中にサーバーエラーが発生しました。\n"
                                    "次回の自動受信で自動的に再試行します。\n詳細: "
                                    "サーバーの応答が大きすぎるため受信を中止しました（順番待ちの応答 %1 "
                                    "バイト、上限 %2 バイト）。")
                         .arg(2 * head.size())
                         .arg(limit));
    // An empty predicate permits nothing, so 6 and 7 would both have been reported once their turn
    // came. Zero shows that neither was handled ahead of 5.
    EXPECT_EQ(reported, 0);
}

// The same in phase two: the message the server will not give is left for a later fetch, with a WARNING
// line, and the other permitted mail is stored.
TEST(MailReceiverScripted, a_refused_body_is_skipped_with_a_warning)
{
    QByteArrayList script = opening("5 6");
    // Both headers are permitted, so both body commands are out before the NO for the first one
    // arrives. The answer for 6 must still be read and kept after that.
    script << header_fetch("A0004", 5) << header_fetch("A0005", 6)
           << fetch_answer(1, 5, "BODY[HEADER]", header("a@ok.example", "five")) << "S: A0004 OK done"
           << fetch_answer(2, 6, "BODY[HEADER]", header("a@ok.example", "six")) << "S: A0005 OK done"
           << body_fetch("A0006", 5) << body_fetch("A0007", 6) << "S: A0006 NO [UNAVAILABLE] cannot read"
           << fetch_answer(2, 6, "BODY[]", message("a@ok.example", "six")) << "S: A0007 OK done"
           << "C: A0008 LOGOUT"
           << "S: A0008 OK done";
    FakeImapServer server(script);
    test_support::LogCapture log("receiver");
    const FetchRun run = fetch(server, {QStringLiteral("a@ok.example")});
    EXPECT_EQ(server.result(), QString());
    EXPECT_EQ(run.error, QString());
    ASSERT_EQ(run.mails.size(), 1u);
    EXPECT_EQ(run.mails[0].uid, QStringLiteral("6"));
    ASSERT_EQ(log.warnings().size(), 1);
    EXPECT_TRUE(log.warnings()[0].contains(QStringLiteral("UID 5"))) << log.warnings()[0].toStdString();
    EXPECT_TRUE(log.warnings()[0].contains(QStringLiteral("cannot read"))) << log.warnings()[0].toStdString();
}

// Pads to four digits, so 4 gives A0004 and 12 gives A0012. The longer scripts compute their tags
// with it, because they go past A0009, where a fixed "A000" prefix no longer fits.
QByteArray tag(int n)
{
    return "A" + QByteArray::number(n).rightJustified(4, '0');
}

// A header answer carrying the size that phase one reads with it.
QByteArray sized_header_answer(int seq, int uid, qint64 size, const QByteArray& head)
{
    // Two different numbers: size is that of the whole message and is what the body budget counts,
    // while the number in braces is the length of the header block that follows.
    return "S| * " + QByteArray::number(seq) + " FETCH (UID " + QByteArray::number(uid) + " RFC822.SIZE " +
           QByteArray::number(size) + " BODY[HEADER] {" + QByteArray::number(head.size()) + "}\r\n" + head +
           ")\r\n";
}

// Header blocks that mail programs write and that would otherwise read as having no fields: the sender
// is found, a permitted one's mail is stored (its bytes unchanged) and a stranger is reported. Only the
// block that really has no From is logged, by its UID.
TEST(MailReceiverScripted, unreadable_header_starts_still_give_the_sender)
{
    // A way of spoiling the start or the line ends of a message. The shape is a plain function
    // pointer, so the lambdas in the table must not capture anything. The name is also used as the
    // Subject, which ties each result to its row.
    struct Kind
    {
        const char* name;
        QByteArray (*shape)(const QByteArray& message);
    };
    const Kind kinds[] = {
        {"byte_order_mark", [](const QByteArray& m) { return "\xEF\xBB\xBF" + m; }},
        {"blank_first_line", [](const QByteArray& m) { return " \t\r\n" + m; }},
        {"indented_first_field", [](const QByteArray& m) { return "  " + m; }},
        {"bare_cr_line_ends", [](const QByteArray& m) { return QByteArray(m).replace("\r\n", "\r"); }},
    };
    // With four kinds there are nine uids: 1 to 4 are permitted senders, 5 to 8 are strangers with
    // the same four shapes, and 9 has no From at all. A new row in the table moves these ranges
    // and all tags by itself.
    const int count = int(std::size(kinds));
    QByteArray uids;
    for (int uid = 1; uid <= 2 * count + 1; ++uid)
        uids += (uid > 1 ? " " : "") + QByteArray::number(uid);
    QByteArrayList script = opening(uids);
    int next_tag = 4;
    // All header commands, A0004 to A0012, are listed before any answer, so the default window
    // must be at least nine, and larger still if kinds are added. With a smaller one the client
    // and the script would wait for each other.
    for (int uid = 1; uid <= 2 * count + 1; ++uid)
        script << header_fetch(tag(next_tag++).constData(), uid);
    // Builds the same bytes for the header answer, the body answer and the final comparison. uid 2
    // and uid 6 both get kinds[1], as (2-1)%4 and (6-1)%4 are 1; only the sender differs.
    const auto whole = [&](int uid) {
        const Kind& kind = kinds[(uid - 1) % count];
        return kind.shape(uid <= count ? message("Friend <a@ok.example>", kind.name)
                                       : message("Stranger <s@else.example>", kind.name));
    };
    for (int uid = 1; uid <= 2 * count; ++uid) {
        const QByteArray bytes = whole(uid);
        // The header is cut where the body text starts rather than at an empty CRLF line, because
        // the variant with bare CR line ends has no CRLF to search for.
        const qsizetype end = bytes.indexOf("Body text.");
        script << fetch_answer(uid, uid, "BODY[HEADER]", bytes.left(end))
               << "S: " + tag(3 + uid) + " OK done";
    }
    script << fetch_answer(2 * count + 1, 2 * count + 1, "BODY[HEADER]", "X-Note: no sender here\r\n\r\n")
           << "S: " + tag(3 + 2 * count + 1) + " OK done";
    // Kept because the next loop moves next_tag on, while the answers need the tags again from the
    // start. Here the bodies are A0013 to A0016 and the LOGOUT is A0017.
    const int first_body_tag = next_tag;
    for (int uid = 1; uid <= count; ++uid)
        script << body_fetch(tag(next_tag++).constData(), uid);
    for (int uid = 1; uid <= count; ++uid)
        script << fetch_answer(uid, uid, "BODY[]", whole(uid))
               << "S: " + tag(first_body_tag + uid - 1) + " OK done";
    script << "C: " + tag(next_tag) + " LOGOUT"
           << "S: " + tag(next_tag) + " OK done";
    FakeImapServer server(script);
    test_support::LogCapture log("receiver");
    const FetchRun run = fetch(server, {QStringLiteral("a@ok.example")});
    EXPECT_EQ(server.result(), QString());
    ASSERT_EQ(run.error, QString());
    ASSERT_EQ(run.mails.size(), std::size_t(count));
    ASSERT_EQ(run.unmatched.size(), std::size_t(count));
    for (int k = 0; k < count; ++k) {
        SCOPED_TRACE(kinds[k].name);
        EXPECT_EQ(run.mails[k].sender_address, QStringLiteral("a@ok.example"));
        EXPECT_EQ(run.mails[k].sender_name, QStringLiteral("Friend"));
        EXPECT_EQ(run.mails[k].subject, QString::fromLatin1(kinds[k].name));
        EXPECT_EQ(run.mails[k].received_at, QStringLiteral("2025-03-03T10:00:00+09:00"));
        EXPECT_EQ(run.mails[k].plain_body.trimmed(), QStringLiteral("Body text."));
        // The sender, subject and date were read in spite of the odd start, but the stored bytes
        // must still be the shaped message as sent, not a repaired copy.
        EXPECT_EQ(run.mails[k].raw_bytes, whole(k + 1));
        EXPECT_EQ(run.unmatched[k], (Unmatched{QStringLiteral("s@else.example"), QStringLiteral("Stranger"),
                                               QString::fromLatin1(kinds[k].name),
                                               QStringLiteral("2025-03-03T10:00:00+09:00")}));
    }
    // The strange shapes must be read without a log line each; the one warning is for the last
    // uid, which also stays out of unmatched because it has no address to list.
    ASSERT_EQ(log.warnings().size(), 1) << log.warnings().join('\n').toStdString();
    EXPECT_TRUE(log.warnings()[0].contains(QStringLiteral("UID %1").arg(2 * count + 1)))
        << log.warnings()[0].toStdString();
}

// The body budget bounds what is asked for, by the sizes read with the headers: no BODY.PEEK[] goes
// out once the bytes kept and in flight reach it. The script lists exactly the body commands that may
// be sent, so one more fails it. A message larger than the whole budget is still fetched on its own.
TEST(MailReceiverScripted, body_budget_bounds_the_body_commands_sent)
{
    // The budget is given in multiples of one message, so the cases hold whatever length the
    // message has.
    struct Case
    {
        const char* name;
        double budget_in_messages;
        int bodies_asked;
    };
    // A body is asked for as long as the bytes already counted are below the budget. One message
    // is 1077 bytes here. With 2.5 the budget is 2692: two messages make 2154, so a third is still
    // asked for. With 2.0 it is 2154, which two messages reach exactly, so there is no third. With
    // 0.5 nothing is counted before the first, so that one still goes out.
    const Case cases[] = {
        {"crossing_message_is_the_last_asked", 2.5, 3},
        {"budget_reached_exactly", 2.0, 2},
        {"message_larger_than_the_budget_alone", 0.5, 1},
        {"budget_above_everything", 10.0, 5},
    };
    const int total = 5;
    const QByteArray whole = header("a@ok.example", "same") + QByteArray(1000, 'x') + "\r\n";
    const QByteArray head = header("a@ok.example", "same");
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        QByteArrayList script = opening("1 2 3 4 5");
        for (int uid = 1; uid <= total; ++uid)
            script << header_fetch(tag(3 + uid).constData(), uid);
        // These answers carry the full message size, unlike the plain ones of the earlier budget
        // test, so the receiver can stop asking before a single body has arrived.
        for (int uid = 1; uid <= total; ++uid)
            script << sized_header_answer(uid, uid, whole.size(), head) << "S: " + tag(3 + uid) + " OK done";
        for (int k = 1; k <= row.bodies_asked; ++k)
            script << body_fetch(tag(3 + total + k).constData(), k);
        for (int k = 1; k <= row.bodies_asked; ++k)
            script << fetch_answer(k, k, "BODY[]", whole) << "S: " + tag(3 + total + k) + " OK done";
        // With three bodies this is 3 + 5 + 3 + 1, so A0012. One body command too many would use
        // this tag itself and clash with the expected LOGOUT.
        const QByteArray logout = tag(3 + total + row.bodies_asked + 1);
        script << "C: " + logout + " LOGOUT"
               << "S: " + logout + " OK done";
        FakeImapServer server(script);
        MailReceiver receiver(QStringLiteral("127.0.0.1"), server.port(), false,
                              QStringLiteral("me@x.example"), QStringLiteral("pw"));
        receiver.set_body_budget(qint64(row.budget_in_messages * double(whole.size())));
        std::vector<mail::MailMessage> mails;
        // The error becomes a test failure here instead of leaving the test, so the server's
        // account of the dialogue is still checked for the same case.
        try {
            mail::ReceiverSession session(receiver);
            mails = receiver.fetch_new_mails([](const QString&, const QString&) { return true; });
        } catch (const ReceiveError& e) {
            ADD_FAILURE() << e.what();
        }
        EXPECT_EQ(server.result(), QString());
        // Everything asked for is kept: nothing is downloaded only to be dropped.
        ASSERT_EQ(mails.size(), std::size_t(row.bodies_asked));
        for (int k = 0; k < row.bodies_asked; ++k)
            EXPECT_EQ(mails[k].uid, QString::number(k + 1));
    }
}

// A keyword holding "[" (set by another mail program) in FLAGS, PERMANENTFLAGS and a FETCH's FLAGS does
// not stop the account's fetch.
TEST(MailReceiverScripted, keyword_with_an_opening_bracket_does_not_block_the_account)
{
    const QByteArray head = header("a@ok.example", "kw");
    const QByteArray whole = message("a@ok.example", "kw");
    // The flag lists stand in different places: in two untagged answers to EXAMINE, before the
    // size and header in one FETCH, and after the literal in the other. The last one makes the
    // client go on reading data items once the body is complete.
    FakeImapServer server({GREETING,
                           LOGIN,
                           "S: A0001 OK Logged in",
                           R"(C: A0002 EXAMINE "INBOX")",
                           "S: * FLAGS (\\Answered \\Seen foo[1 $Label[x)",
                           "S: * OK [PERMANENTFLAGS ()] Read-only mailbox.",
                           "S: * OK [PERMANENTFLAGS (\\Answered foo[1 \\*)] Flags permitted.",
                           "S: * 1 EXISTS",
                           "S: A0002 OK [READ-ONLY] Examined",
                           "C: A0003 UID SEARCH SINCE " + since_90_days(),
                           "S: * SEARCH 4",
                           "S: A0003 OK Search done",
                           header_fetch("A0004", 4),
                           "S| * 1 FETCH (UID 4 FLAGS (\\Seen foo[1) RFC822.SIZE " +
                               QByteArray::number(whole.size()) + " BODY[HEADER] {" +
                               QByteArray::number(head.size()) + "}\r\n" + head + ")\r\n",
                           "S: A0004 OK done",
                           body_fetch("A0005", 4),
                           "S| * 1 FETCH (UID 4 BODY[] {" + QByteArray::number(whole.size()) + "}\r\n" +
                               whole + " FLAGS (foo[1 \\Seen))\r\n",
                           "S: A0005 OK done",
                           "C: A0006 LOGOUT",
                           "S: A0006 OK done"});
    const FetchRun run = fetch(server, {QStringLiteral("a@ok.example")});
    EXPECT_EQ(server.result(), QString());
    EXPECT_EQ(run.error, QString());
    ASSERT_EQ(run.mails.size(), 1u);
    // An exact match also shows that the FLAGS after the literal were not taken into the message.
    EXPECT_EQ(run.mails[0].raw_bytes, whole);
}

// A login that no command can carry is refused before the receiver even connects: nothing of it, not
// even a capability request, reaches the server.
TEST(MailReceiver, line_breaks_in_the_login_are_refused_before_connecting)
{
    // A bare listening socket is enough, since the test is about whether a connection is made at
    // all. It has to be listening, or a refused connection could be mistaken for the wanted
    // refusal.
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    // The first password would, if written out as it stands, put a complete LOGOUT command on a
    // line of its own. The others cover a lone LF at the end of the user name and a NUL inside the
    // password.
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("me@x.example"), QStringLiteral("pw\r\nA0002 LOGOUT")},
        {QStringLiteral("me@x.example\n"), QStringLiteral("pw")},
        {QStringLiteral("me@x.example"), QStringLiteral("p") + QChar(0) + QStringLiteral("w")},
    };
    for (const auto& [user, password] : cases) {
        MailReceiver receiver(QStringLiteral("127.0.0.1"), server.serverPort(), false, user, password);
        try {
            receiver.connect();
            ADD_FAILURE() << "connected with " << user.toStdString();
        } catch (const ReceiveError& e) {
            EXPECT_TRUE(e.message().contains(QStringLiteral("改行文字またはNUL文字"))) << e.what();
            // The text after the line break is part of the password, so finding it in the message
            // would mean that the error shows the password to the user.
            EXPECT_FALSE(e.message().contains(QStringLiteral("LOGOUT"))) << e.what();
        }
        // Waits up to 100 ms for a connection and expects none. This also runs after each case, so
        // a late connection is counted against the login that caused it.
        EXPECT_FALSE(server.waitForNewConnection(100)) << "the receiver connected for " << user.toStdString();
    }
}

TEST(MailReceiverScripted, a_header_without_sender_is_refused_without_an_address)
{
    QByteArrayList script = opening("1 2 3");
    script << header_fetch("A0004", 1) << header_fetch("A0005", 2) << header_fetch("A0006", 3)
           << fetch_answer(1, 1, "BODY[HEADER]", header("a@x.example", "one")) << "S: A0004 OK done"
           << fetch_answer(2, 2, "BODY[HEADER]", "Subject: no sender\r\n\r\n") << "S: A0005 OK done"
           << fetch_answer(3, 3, "BODY[HEADER]", header("c@x.example", "three")) << "S: A0006 OK done"
           << "C: A0007 LOGOUT"
           << "S: A0007 OK done";
    FakeImapServer server(script);
    const FetchRun run = fetch(server, {});
    EXPECT_EQ(server.result(), QString());
    EXPECT_EQ(run.error, QString());
    EXPECT_TRUE(run.mails.empty());
    // With an empty whitelist all three are refused in uid order. 2 is among them although it has
    // no address, so unmatched below has one entry fewer and its second entry is uid 3.
    EXPECT_EQ(run.refused, (std::vector<quint64>{1, 2, 3}));
    ASSERT_EQ(run.unmatched.size(), 2u);
    EXPECT_EQ(run.unmatched[1].address, QStringLiteral("c@x.example"));
}

// A permitted header that hold_back answers with a reason is refused with it: only the other permitted
// message's body is asked for. hold_back sees the Authentication-Results fields of the header, and
// is asked about permitted headers only.
TEST(MailReceiverScripted, a_held_back_header_is_refused_with_its_reason_and_its_body_never_asked_for)
{
    // The field is folded over two lines, the second starting with a space, so its value has to be
    // joined before it can be judged. It stands in front of an ordinary header block from the same
    // sender as the genuine message.
    const QByteArray forged =
        "Authentication-Results: mx.x.example;\r\n dmarc=fail header.from=corp.example\r\n" +
        header("boss@corp.example", "forged");
    QByteArrayList script = opening("1 2 3");
    script << header_fetch("A0004", 1) << header_fetch("A0005", 2) << header_fetch("A0006", 3)
           << fetch_answer(1, 1, "BODY[HEADER]", forged) << "S: A0004 OK done"
           << fetch_answer(2, 2, "BODY[HEADER]", header("boss@corp.example", "genuine")) << "S: A0005 OK done"
           << fetch_answer(3, 3, "BODY[HEADER]", header("s@else.example", "stranger")) << "S: A0006 OK done"
           << body_fetch("A0007", 2) << fetch_answer(2, 2, "BODY[]", message("boss@corp.example", "genuine"))
           << "S: A0007 OK done"
           << "C: A0008 LOGOUT"
           << "S: A0008 OK done";
    FakeImapServer server(script);
    MailReceiver receiver(QStringLiteral("127.0.0.1"), server.port(), false, QStringLiteral("me@x.example"),
                          QStringLiteral("pw"));
    mail::FetchOptions options;
    std::vector<quint64> asked;
    // An empty string lets the message through, and other text refuses it with that text as the
    // reason. The uids are recorded to show which headers were asked about: 1 and 2, but not the
    // stranger 3, which the predicate had turned away already.
    options.hold_back = [&asked](quint64 uid, const mail::HeaderSummary& header) {
        asked.push_back(uid);
        return header.authentication_results.empty() ? QString() : QStringLiteral("dmarc=fail");
    };
    std::vector<std::pair<quint64, QString>> refused;
    options.on_refused = [&refused](const mail::RefusedHeader& header) {
        refused.emplace_back(header.uid, header.suspicion);
    };
    std::vector<mail::MailMessage> mails;
    {
        mail::ReceiverSession session(receiver);
        mails = receiver.fetch_new_mails(
            [](const QString& address, const QString&) { return address == u"boss@corp.example"; }, options);
    }
    EXPECT_EQ(server.result(), QString());
    ASSERT_EQ(mails.size(), 1u);
    EXPECT_EQ(mails[0].uid, QStringLiteral("2"));
    EXPECT_EQ(asked, (std::vector<quint64>{1, 2}));
    // Both kinds of refusal come through the same callback. The suspicion tells them apart: it
    // carries the reason for 1, which was held back, and is empty for 3, which was simply not
    // permitted.
    EXPECT_EQ(refused,
              (std::vector<std::pair<quint64, QString>>{{1, QStringLiteral("dmarc=fail")}, {3, QString()}}));
}

// The caller's on_refused failing ends the fetch with its error, and the session still logs out.
TEST(MailReceiverScripted, a_failing_on_refused_ends_the_fetch)
{
    QByteArrayList script = opening("1 2");
    // Two header commands are in flight when the callback throws on the first answer. The script
    // never answers A0005, so the LOGOUT, A0006, has to go out without waiting for it.
    script << header_fetch("A0004", 1) << header_fetch("A0005", 2)
           << fetch_answer(1, 1, "BODY[HEADER]", header("a@x.example", "one")) << "S: A0004 OK done"
           << "C: A0006 LOGOUT"
           << "S: A0006 OK done";
    FakeImapServer server(script);
    MailReceiver receiver(QStringLiteral("127.0.0.1"), server.port(), false, QStringLiteral("me@x.example"),
                          QStringLiteral("pw"));
    mail::FetchOptions options;
    int refused = 0;
    options.on_refused = [&refused](const mail::RefusedHeader&) {
        ++refused;
        throw std::runtime_error("listing failed");
    };
    QString error;
    // The catch is outside the session's scope, so the session has logged out before the error is
    // read. The type caught is the callback's own runtime_error, which shows that the receiver
    // passes it on unchanged.
    try {
        mail::ReceiverSession session(receiver);
        receiver.fetch_new_mails({}, options);
    } catch (const std::runtime_error& e) {
        error = QString::fromUtf8(e.what());
    }
    EXPECT_EQ(server.result(), QString());
    EXPECT_EQ(error, QStringLiteral("listing failed"));
    EXPECT_EQ(refused, 1);
}

TEST(MailReceiverScripted, server_refusals_give_their_texts)
{
    struct Case
    {
        const char* name;
        QByteArrayList script;
        QString expected;
    };
    // Stops right after the EXAMINE command, so that each case can add its own answer to it.
    const QByteArrayList logged_in = {GREETING, LOGIN, "S: A0001 OK Logged in",
                                      R"(C: A0002 EXAMINE "INBOX")"};
    // In the first case the SEARCH is still sent and fails too, for want of a selected mailbox;
    // the user must be told of the EXAMINE failure, which is the cause, and not of the later one.
    // In the last case the literal promises 99 bytes but the connection ends after 4, so there is
    // no LOGOUT and the half message must not be returned.
    const Case cases[] = {
        {"examine_no",
         logged_in + QByteArrayList{"S: A0002 NO Mailbox doesn't exist: INBOX",
                                    "C: A0003 UID SEARCH SINCE " + since_90_days(),
                                    "S: A0003 BAD No mailbox selected", "C: A0004 LOGOUT", "S: A0004 OK"},
         QStringLiteral(
             "フォルダの選択に失敗しました。接続を再試行してください。\n詳細: Mailbox doesn't exist: INBOX")},
        {"search_bad",
         logged_in + QByteArrayList{"S: A0002 OK done", "C: A0003 UID SEARCH SINCE " + since_90_days(),
                                    "S: A0003 BAD Invalid search", "C: A0004 LOGOUT", "S: A0004 OK"},
         QStringLiteral(
             "メール一覧の取得中にサーバーエラーが発生しました。\n次回の自動受信で自動的に再試行します。\n"
             "詳細: Invalid search")},
        {"body_connection_lost",
         opening("4") + QByteArrayList{header_fetch("A0004", 4),
                                       fetch_answer(1, 4, "BODY[HEADER]", header("a@ok.example", "s")),
                                       "S: A0004 OK done", body_fetch("A0005", 4),
                                       "S| * 1 FETCH (UID 4 BODY[] {99}\r\nFrom", "DROP"},
         QStringLiteral(
             "メール本文の取得中にサーバーエラーが発生しました。\n次回の自動受信で自動的に再試行します。\n"
             "詳細: サーバーとの接続が切断されました。")},
    };
    for (const Case& row : cases) {
        FakeImapServer server(row.script);
        const FetchRun run = fetch(server, {QStringLiteral("a@ok.example")});
        EXPECT_EQ(server.result(), QString()) << row.name;
        EXPECT_EQ(run.error, row.expected) << row.name;
        EXPECT_TRUE(run.mails.empty()) << row.name;
    }
}

// A LOGIN held back for the first fetch goes out with its EXAMINE and UID SEARCH: the server reads all
// three before it answers the first (a client waiting for each answer would stall this script), and a
// refusal reads exactly as the refusal of a LOGIN sent alone.
TEST(MailReceiverScripted, a_login_sent_with_the_first_commands)
{
    const QByteArrayList three_commands = {GREETING, LOGIN, R"(C: A0002 EXAMINE "INBOX")",
                                           "C: A0003 UID SEARCH SINCE " + since_90_days()};
    {
        // The login succeeds and the mailbox is empty, so no FETCH follows and the LOGOUT comes
        // right after the three commands, as A0004.
        FakeImapServer server(three_commands + QByteArrayList{"S: A0001 OK Logged in", "S: * 0 EXISTS",
                                                              "S: A0002 OK [READ-ONLY] Examined",
                                                              "S: * SEARCH", "S: A0003 OK Search done",
                                                              "C: A0004 LOGOUT"});
        const FetchRun run = fetch(server, {QStringLiteral("a@ok.example")}, MailReceiver::DEFAULT_WINDOW,
                                   std::nullopt, std::nullopt, MailReceiver::LoginTiming::WithFirstCommands);
        EXPECT_EQ(server.result(), QString());
        EXPECT_EQ(run.error, QString());
    }
    const QByteArray refusal = "S: A0001 NO [AUTHENTICATIONFAILED] Authentication failed.";
    FakeImapServer alone({GREETING, LOGIN, refusal});
    const FetchRun sent_alone = fetch(alone, {QStringLiteral("a@ok.example")});
    EXPECT_EQ(alone.result(), QString());
    // Once the login is refused, the two commands sent along with it fail as well. Their BAD
    // answers must be read but must not replace the login error, and no LOGOUT is expected after a
    // refused login in either script.
    FakeImapServer together(three_commands + QByteArrayList{refusal, "S: A0002 BAD Not authenticated",
                                                            "S: A0003 BAD Not authenticated"});
    const FetchRun sent_together =
        fetch(together, {QStringLiteral("a@ok.example")}, MailReceiver::DEFAULT_WINDOW, std::nullopt,
              std::nullopt, MailReceiver::LoginTiming::WithFirstCommands);
    EXPECT_EQ(together.result(), QString());
    // Without this check the comparison below would also pass if neither fetch had reported an
    // error.
    EXPECT_FALSE(sent_alone.error.isEmpty());
    EXPECT_EQ(sent_together.error, sent_alone.error);
    EXPECT_TRUE(sent_together.mails.empty());
}

TEST(MailReceiverScripted, not_connected_and_empty_search)
{
    // Never connected, so the port number has no effect: the fetch must refuse by looking at its
    // own state, not by failing on the network.
    MailReceiver idle(QStringLiteral("127.0.0.1"), 1, false, QStringLiteral("me@x.example"),
                      QStringLiteral("pw"));
    try {
        idle.fetch_new_mails({});
        FAIL() << "no error";
    } catch (const ReceiveError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("未接続です。connect() を先に呼んでください。"));
    }

    // A search that finds nothing is a success with no mail: no FETCH is sent, so the LOGOUT
    // directly takes A0004.
    QByteArrayList script = opening("");
    script << "C: A0004 LOGOUT"
           << "S: A0004 OK";
    FakeImapServer server(script);
    const FetchRun run = fetch(server, {QStringLiteral("a@ok.example")});
    EXPECT_EQ(server.result(), QString());
    EXPECT_EQ(run.error, QString());
}

// The SEARCH date keeps the English month abbreviation on a Japanese system (where QLocale would
// write "12月").
TEST(MailReceiverScripted, search_date_is_english_on_a_japanese_system)
{
    // A default-constructed QLocale holds the default in force at this moment. It must be taken
    // before setDefault, which changes the whole process, and is put back before the checks so
    // that other tests do not run in Japanese.
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::Japanese, QLocale::Japan));
    QByteArrayList script = opening("");
    script << "C: A0004 LOGOUT"
           << "S: A0004 OK";
    FakeImapServer server(script);
    const FetchRun run = fetch(server, {QStringLiteral("a@ok.example")});
    QLocale::setDefault(previous);
    EXPECT_EQ(server.result(), QString());
    EXPECT_EQ(run.error, QString());
}

TEST(MailReceiverScripted, stop_request_ends_the_fetch_as_stopped)
{
    QByteArrayList script = opening("1");
    // The header command gets no answer, so the fetch is waiting on the network when the stop is
    // set. Only a stop check that is made during the wait can end it before the server moves on.
    script << header_fetch("A0004", 1) << "WAIT 1500"
           << "C: A0005 LOGOUT";
    FakeImapServer server(script);
    // Atomic because the stopper thread writes it while the fetch reads it through the stop check
    // on this thread.
    std::atomic<bool> stop{false};
    MailReceiver receiver(QStringLiteral("127.0.0.1"), server.port(), false, QStringLiteral("me@x.example"),
                          QStringLiteral("pw"));
    receiver.set_stop_check([&stop] { return stop.load(); });
    receiver.connect();
    std::thread stopper([&stop] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        stop = true;
    });
    try {
        receiver.fetch_new_mails({});
        ADD_FAILURE() << "no stop";
    } catch (const ReceiveError& e) {
        EXPECT_TRUE(e.stopped()) << e.what();
    }
    // The thread has to be joined before it and the flag it refers to are destroyed; destroying a
    // thread that is still joinable would end the program. The checks above are the non-fatal
    // kind, so this line is reached even if one fails.
    stopper.join();
    // There is no session object in this test, so the LOGOUT that ends the script comes from this
    // call and must precede the check of the result.
    receiver.disconnect();
    EXPECT_EQ(server.result(), QString());
}

TEST(MailReceiverScripted, session_scope_logs_out_on_leaving)
{
    FakeImapServer server({GREETING, LOGIN, "S: A0001 OK Logged in", "C: A0002 LOGOUT", "S: A0002 OK"});
    MailReceiver receiver(QStringLiteral("127.0.0.1"), server.port(), false, QStringLiteral("me@x.example"),
                          QStringLiteral("pw"));
    try {
        // The session connects in its constructor and logs out in its destructor. The throw below
        // unwinds it before the handler runs, so the receiver is already disconnected at the
        // checks after the catch.
        mail::ReceiverSession session(receiver);
        EXPECT_TRUE(receiver.is_connected());
        throw std::runtime_error("leaving by an error");
    } catch (const std::runtime_error&) {
    }
    EXPECT_FALSE(receiver.is_connected());
    EXPECT_EQ(server.result(), QString());
}

// ---- The folder list ------------------------------------------------------------------------------

struct ListCase
{
    // Becomes the last part of the test's name, so it has to be unique and made of letters, digits
    // and underscores, as googletest demands.
    const char* name;
    QByteArray capabilities; // of the greeting; a LOGIN answered without a new list keeps them
    QByteArray command;      // the LIST the client must send
    bool held_login;         // the LOGIN goes out with the LIST
};

// googletest finds this by its name and the argument's type, and uses it to show the short name
// instead of the raw bytes of the row when a case fails.
void PrintTo(const ListCase& row, std::ostream* os)
{
    *os << row.name;
}

const ListCase LIST_CASES[] = {
    {"special_use_asked_for", "IMAP4rev1 LIST-EXTENDED SPECIAL-USE", R"(LIST "" "*" RETURN (SPECIAL-USE))",
     false},
    // Without SPECIAL-USE a plain LIST; the server may still name the folder's use (Gmail does).
    {"plain_list", "IMAP4rev1", R"(LIST "" "*")", false},
    // The capabilities after a held LOGIN are not known when the LIST goes out with it.
    {"with_the_login", "IMAP4rev1 SPECIAL-USE", R"(LIST "" "*")", true},
};

class FolderList : public testing::TestWithParam<ListCase>
{
};

// INBOX, folders that cannot be selected and ones that do not exist are left out; the junk folder
// comes first whatever its place in the answer, then the others in the server's order.
TEST_P(FolderList, offers_the_junk_folder_first_and_only_selectable_ones)
{
    const ListCase& row = GetParam();
    QByteArrayList script{"S: * OK [CAPABILITY " + row.capabilities + "] Fake ready."};
    const QByteArray list_tag = "A0002";
    script << R"(C: A0001 LOGIN "me@x.example" "pw")";
    // The place of this one answer is the difference between the two timings. A normal login is
    // answered before the LIST arrives; a held one is answered only after the server has read both
    // lines, so a client that waited in between would get stuck.
    if (!row.held_login)
        script << "S: A0001 OK Logged in";
    script << "C: " + list_tag + ' ' + row.command;
    if (row.held_login)
        script << "S: A0001 OK Logged in";
    // Six folders, three to be dropped: INBOX, the \Noselect parent and the \NonExistent one. The
    // junk folder is placed fourth so that its move to the front can be seen, and its name is in
    // modified UTF-7, the encoding IMAP uses for mailbox names.
    script << R"(S: * LIST (\HasNoChildren) "/" INBOX)"
           << R"(S: * LIST (\HasNoChildren \Sent) "/" Sent)"
           << R"(S: * LIST (\Noselect \HasChildren) "/" "[Gmail]")"
           << R"(S: * LIST (\HasNoChildren \Junk) "/" "[Gmail]/&j,dg0TDhMPww6w-")"
           << R"(S: * LIST (\NonExistent) "/" Gone)"
           << R"(S: * LIST (\HasNoChildren) "/" "Spam Mail")"
           << "S: " + list_tag + " OK List done"
           << "C: A0003 LOGOUT"
           << "S: A0003 OK done";
    FakeImapServer server(script);
    MailReceiver receiver(QStringLiteral("127.0.0.1"), server.port(), false, QStringLiteral("me@x.example"),
                          QStringLiteral("pw"));
    std::vector<mail::ServerFolder> folders;
    try {
        mail::ReceiverSession session(receiver, row.held_login ? MailReceiver::LoginTiming::WithFirstCommands
                                                               : MailReceiver::LoginTiming::Now);
        folders = receiver.list_folders();
    } catch (const ReceiveError& e) {
        ADD_FAILURE() << e.what();
    }
    EXPECT_EQ(server.result(), QString());
    // Each entry holds the name as the server wrote it, the decoded name and the special use.
    // "Spam Mail" has no use and stays last: the junk folder is recognised by its \Junk attribute
    // and not by what a folder is called.
    EXPECT_EQ(folders, (std::vector<mail::ServerFolder>{
                           {"[Gmail]/&j,dg0TDhMPww6w-", QStringLiteral("[Gmail]/迷惑メール"), "\\Junk"},
                           {"Sent", QStringLiteral("Sent"), "\\Sent"},
                           {"Spam Mail", QStringLiteral("Spam Mail"), ""},
                       }));
}

INSTANTIATE_TEST_SUITE_P(Imap, FolderList, testing::ValuesIn(LIST_CASES),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(MailReceiverScripted, a_refused_folder_list_throws_the_servers_words)
{
    FakeImapServer server({"S: * OK [CAPABILITY IMAP4rev1] Fake ready.",
                           R"(C: A0001 LOGIN "me@x.example" "pw")", "S: A0001 OK Logged in",
                           R"(C: A0002 LIST "" "*")", "S: A0002 NO [SERVERBUG] broken", "C: A0003 LOGOUT",
                           "S: A0003 OK done"});
    MailReceiver receiver(QStringLiteral("127.0.0.1"), server.port(), false, QStringLiteral("me@x.example"),
                          QStringLiteral("pw"));
    QString error;
    try {
        mail::ReceiverSession session(receiver);
        receiver.list_folders();
    } catch (const ReceiveError& e) {
        error = e.message();
    }
    EXPECT_EQ(server.result(), QString());
    // The response code in brackets is kept in the detail text, and the session still logs out
    // normally after the refusal, as A0003.
    EXPECT_EQ(error,
              QStringLiteral("サーバーのフォルダ一覧を取得できませんでした。\n詳細: [SERVERBUG] broken"));
}

} // namespace
