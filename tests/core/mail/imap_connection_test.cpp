/*
 * Tests the IMAP client from the bytes up: the framer alone on hand-made input, the wording of
 * login errors as a plain function, then whole connections against a server that plays a script.
 * In a script, "S: " lines go to the client, "C: " lines are what it has to send, "S| " lines
 * carry their own line ends, and WAIT and DROP control time and closing. The helper with_server
 * hands an unopened connection to the test body, destroys it and then asks the server whether the
 * script was followed. Command tags count up from A0001 on a new connection, so a command too many
 * shifts all later lines.
 */
#include "mail/imap_connection.h"
#include "mail/receive_error.h"
#include "support/fake_imap_server.h"
#include "support/qt_print.h"
#include "support/test_imap_server.h"

#include <QElapsedTimer>
#include <QTcpServer>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>

using mail::ImapConnection;
using mail::ImapConnectionOptions;
using mail::ImapFramer;
using mail::ReceiveError;
using test_support::FakeImapServer;

namespace {

// ---- Framing -------------------------------------------------------------------------------------

// Three responses as one stream: literals that hold CRLF, a "{5}" inside literal data, an empty literal.
const QByteArrayList STREAM_RESPONSES = {
    "* 1 FETCH (UID 4 BODY[HEADER] {16}\r\nFrom: a\r\nX: {5}\r\n)\r\n",
    "* 2 FETCH (BODY[] {0}\r\n UID 5 BODY[1] {3}\r\n()\" FLAGS (\\Seen))\r\n",
    "A0003 OK Fetch completed.\r\n",
};

// Cuts are ascending offsets from the start of the stream, and the stream's size is added as the
// last end. For 12 bytes and the cut 5, the framer gets bytes 0 to 4 and then 5 to 11. A cut at 0
// or at the very end gives an empty piece, which must change nothing.
std::vector<QByteArray> feed_in_pieces(const QByteArray& stream, const std::vector<qsizetype>& cuts)
{
    ImapFramer framer;
    std::vector<QByteArray> out;
    qsizetype from = 0;
    std::vector<qsizetype> ends = cuts;
    ends.push_back(stream.size());
    for (qsizetype end : ends) {
        framer.feed(stream.mid(from, end - from));
        from = end;
        // Drained after each piece and not just at the end, so next() is also asked while a
        // response is half there. One piece can complete several responses, hence the loop.
        while (std::optional<QByteArray> response = framer.next())
            out.push_back(*response);
    }
    // The stream ends with a finished response, so bytes still held here mean that the framer lost
    // its place.
    EXPECT_EQ(framer.buffered(), 0);
    return out;
}

TEST(ImapFramer, gathers_whole_responses_whatever_the_cut)
{
    const QByteArray stream = STREAM_RESPONSES.join();
    const std::vector<QByteArray> expected(STREAM_RESPONSES.begin(), STREAM_RESPONSES.end());
    // Every single cut: between CR and LF, inside a literal, inside "{16}", right after a response.
    for (qsizetype cut = 0; cut <= stream.size(); ++cut)
        ASSERT_EQ(feed_in_pieces(stream, {cut}), expected) << "cut at " << cut;
    // The cuts 1 to size - 1 give pieces of one byte, which takes the framer's state across all
    // boundaries in a single run.
    std::vector<qsizetype> every_byte;
    for (qsizetype i = 1; i < stream.size(); ++i)
        every_byte.push_back(i);
    EXPECT_EQ(feed_in_pieces(stream, every_byte), expected);
}

// The ten bytes of the literal are there, but the response also needs the rest of its line. A lone
// CR does not end that line either.
TEST(ImapFramer, holds_an_incomplete_literal_back)
{
    ImapFramer framer;
    framer.feed("* 1 FETCH (BODY[] {10}\r\n0123456789");
    EXPECT_FALSE(framer.next());
    framer.feed(")\r");
    EXPECT_FALSE(framer.next());
    // This LF finishes the first response and the same piece brings a whole second one; they come
    // out one per call, in order.
    framer.feed("\n* 2 EXISTS\r\n");
    EXPECT_EQ(framer.next(), QByteArray("* 1 FETCH (BODY[] {10}\r\n0123456789)\r\n"));
    EXPECT_EQ(framer.next(), QByteArray("* 2 EXISTS\r\n"));
    EXPECT_FALSE(framer.next());
}

// The default bound is 536870912 bytes, which is 512 MiB. That exact size is let through and one
// byte more is refused. No literal data follows the refused numbers, so the error has to come from
// the announcement alone, before memory is taken for it.
TEST(ImapFramer, refuses_literals_over_the_bound_before_reading_them)
{
    ImapFramer at_bound;
    at_bound.feed("* 1 FETCH (BODY[] {536870912}\r\nabc");
    EXPECT_FALSE(at_bound.next()); // allowed: waits for the bytes

    // The second number has twenty digits and does not fit in 64 bits. It has to count as too
    // large and must not wrap round to a small size.
    for (const char* line :
         {"* 1 FETCH (BODY[] {536870913}\r\n", "* 1 FETCH (BODY[] {99999999999999999999}\r\n"}) {
        ImapFramer framer;
        // Kept outside the try block: the refusal is expected from next(), not from feed().
        framer.feed(line);
        try {
            framer.next();
            ADD_FAILURE() << "no error for " << line;
        } catch (const ReceiveError& e) {
            EXPECT_TRUE(e.message().contains(QStringLiteral("大きすぎる"))) << e.what();
        }
    }
}

// The bound holds for all literals of one response together, so that a response of many literals each
// under it cannot grow without end; the count starts again with the next response.
TEST(ImapFramer, refuses_literals_that_together_pass_the_bound)
{
    const QByteArray sixty(60, 'x');
    // A small bound given to the constructor lets short literals reach it. In the first response
    // 60 + 40 = 100 is exactly at the bound and passes.
    ImapFramer framer(100);
    framer.feed("* 1 FETCH (BODY[1] {60}\r\n" + sixty + " BODY[2] {40}\r\n" + QByteArray(40, 'y') + ")\r\n");
    ASSERT_TRUE(framer.next());
    // Here 60 + 41 = 101 is one too many, known before any byte of the second literal arrives. A
    // count carried over from the first response would already stand at 160 after the first
    // literal, and the message would not say 101.
    framer.feed("* 2 FETCH (BODY[1] {60}\r\n" + sixty + " BODY[2] {41}\r\n");
    try {
        framer.next();
        ADD_FAILURE() << "no error for 101 bytes of literals";
    } catch (const ReceiveError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("サーバーの応答が大きすぎるため受信を中止しました（リテラル "
                                              "101 バイト、上限 100 バイト）。"));
    }
}

// The line has neither a CRLF nor a literal, so just the limit on line length can end it.
TEST(ImapFramer, refuses_an_endless_line)
{
    ImapFramer framer;
    const QByteArray chunk(1024 * 1024, 'x');
    framer.feed("* 1 FETCH (X ");
    EXPECT_THROW(
        {
            for (qint64 fed = 0; fed <= ImapFramer::MAX_LINE; fed += chunk.size()) {
                // The loop stops by itself once more than MAX_LINE bytes have gone in. A framer
                // without the limit therefore fails the test and does not use up memory.
                framer.feed(chunk);
                framer.next();
            }
        },
        ReceiveError);
}

// ---- Login texts ---------------------------------------------------------------------------------

struct LoginTextCase
{
    // Becomes part of the test's name, so it may hold letters, digits and underscores only and
    // must be unique in its table.
    const char* name;
    // The server's words after NO or BAD, with a code in brackets if there is one.
    const char* detail;
    // Selects the provider's hint. The row with "IMAP.GMAIL.com" shows that upper and lower case
    // do not matter.
    const char* host;
    QString expected;
};

// Must stand before the table below: objects at namespace scope in one file are initialised in the
// order of their definitions, and the table copies this text. The address in it is the one that
// the test passes in.
const QString AUTH_FAILED =
    QStringLiteral("認証に失敗しました。\nメールアドレス（u@x.example）とパスワードを確認してください。");

// Three outcomes are covered: refused credentials, with a further hint for some hosts; a disabled
// service; and for the rest the server's own words behind a prefix. "Account is NOT ready" belongs
// to the first group, so a stricter match on the words would change what users see.
const LoginTextCase LOGIN_TEXTS[] = {
    {"authentication_failed", "[AUTHENTICATIONFAILED] Authentication failed.", "imap.x.example", AUTH_FAILED},
    {"no_inside_not", "Account is NOT ready", "imap.x.example", AUTH_FAILED},
    {"gmail_hint", "Invalid credentials (Failure)", "IMAP.GMAIL.com",
     AUTH_FAILED +
         QStringLiteral("\n\n💡 Gmail の場合は通常のパスワードではなく「アプリパスワード」が必要です。\n"
                        "   Googleアカウント → セキュリティ → 2段階認証 → アプリパスワード")},
    {"office365_hint", "LOGIN failed.", "outlook.office365.com",
     AUTH_FAILED + QStringLiteral("\n\n💡 Outlook の場合はアカウント設定でIMAPを有効にしてください。\n"
                                  "   https://outlook.live.com → 設定 → メール → 同期するメール → IMAP")},
    {"yahoo_hint", "[AUTHENTICATIONFAILED] x", "imap.mail.yahoo.co.jp",
     AUTH_FAILED + QStringLiteral("\n\n💡 Yahoo! Mail はアプリパスワードまたは\n   "
                                  "サードパーティアプリのアクセス許可が必要な場合があります。")},
    {"service_disabled", "IMAP access is DISABLED for this account", "imap.x.example",
     QStringLiteral(
         "IMAPサービスが無効になっています。\nメールサービスの設定でIMAP接続を有効にしてください。")},
    {"other", "[ALERT] Try later", "imap.x.example", QStringLiteral("ログインエラー: [ALERT] Try later")},
};

// Empty on purpose; it just ties the row type to the parameterised test.
class LoginText : public testing::TestWithParam<LoginTextCase>
{
};

TEST_P(LoginText, classifies_the_refusal)
{
    const LoginTextCase& row = GetParam();
    EXPECT_EQ(mail::login_failure_message(QString::fromUtf8(row.detail), QStringLiteral("u@x.example"),
                                          QString::fromUtf8(row.host)),
              row.expected);
}

// Uses the row's name in place of an index, so a failure reads as
// Imap/LoginText.classifies_the_refusal/gmail_hint.
INSTANTIATE_TEST_SUITE_P(Imap, LoginText, testing::ValuesIn(LOGIN_TEXTS),
                         [](const auto& row) { return std::string(row.param.name); });

// ---- Scripted server -----------------------------------------------------------------------------

ImapConnectionOptions plain_options(quint16 port)
{
    ImapConnectionOptions options;
    options.host = QStringLiteral("127.0.0.1");
    options.port = port;
    options.use_ssl = false;
    // Bounds the wait when a script does not bring the answer that the client expects. Tests about
    // time set their own value.
    options.read_timeout_ms = 5000;
    return options;
}

// Lists the capabilities, so that open() need not ask for them and the first command of a test
// gets the tag A0001.
const QByteArray GREETING = "S: * OK [CAPABILITY IMAP4rev1 AUTH=PLAIN] Fake ready.";

// Runs body against a fresh server with the script, then closes the client and checks the script.
template <typename Body>
void with_server(const QByteArrayList& script, Body body, ImapConnectionOptions options = {})
{
    // Comes before the client, because the port is known only once the server exists.
    FakeImapServer server(script);
    if (options.host.isEmpty())
        options = plain_options(server.port());
    // Options from the caller are made with port 0, before there is a server; the real port is
    // filled in here.
    options.port = server.port();
    {
        ImapConnection connection(options);
        body(connection);
    }
    // An empty result means that the script was followed. The connection is gone by now, so
    // anything sent while it closed is covered too.
    EXPECT_EQ(server.result(), QString());
}

// Turns the outcome into a text, so one comparison checks both that an error came and what it
// says. Only ReceiveError is caught; another exception leaves the function and fails the test.
QString error_of(const std::function<void()>& action)
{
    try {
        action();
    } catch (const ReceiveError& e) {
        return e.message();
    }
    return QStringLiteral("(no error)");
}

// Inside a quoted string a quote and a backslash each get a backslash in front: the password p\w
// "q" goes out as p\\w \"q\". Unescaped, the first quote would end the string early.
TEST(ImapConnectionScripted, logs_in_with_quoted_strings_and_logs_out)
{
    with_server({GREETING, R"(C: A0001 LOGIN "a\"b@x.example" "p\\w \"q\"")", "S: A0001 OK Logged in",
                 "C: A0002 LOGOUT", "S: * BYE Logging out", "S: A0002 OK Logout completed."},
                [](ImapConnection& c) {
                    c.open();
                    EXPECT_FALSE(c.is_encrypted());
                    c.login(QStringLiteral("a\"b@x.example"), QStringLiteral("p\\w \"q\""));
                    c.logout();
                    EXPECT_FALSE(c.is_open());
                });
}

// The script ends with the refusal, so a LOGOUT after it would be a line that the server does not
// expect.
TEST(ImapConnectionScripted, refused_login_drops_the_connection_without_logout)
{
    with_server({GREETING, R"(C: A0001 LOGIN "u@x.example" "wrong")",
                 "S: A0001 NO [AUTHENTICATIONFAILED] Authentication failed."},
                [](ImapConnection& c) {
                    c.open();
                    EXPECT_EQ(
                        error_of([&] { c.login(QStringLiteral("u@x.example"), QStringLiteral("wrong")); }),
                        AUTH_FAILED);
                    EXPECT_FALSE(c.is_open());
                    c.logout(); // not connected any more: sends nothing
                });
}

// Without AUTH=PLAIN nothing can carry a name or password beyond ASCII; line breaks and NUL no command
// can carry at all.
TEST(ImapConnectionScripted, refuses_what_login_cannot_carry_before_sending)
{
    const QByteArray without_plain = "S: * OK [CAPABILITY IMAP4rev1] Fake ready.";
    // In order: a password beyond ASCII, a name beyond ASCII, a password whose line break would
    // start a second command, and one with a NUL inside.
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("u@x.example"), QStringLiteral("pässword")},
        {QStringLiteral("ユーザー@x.example"), QStringLiteral("secret")},
        {QStringLiteral("u@x.example"), QStringLiteral("pass\r\nA0002 LOGOUT")},
        {QStringLiteral("u@x.example"), QStringLiteral("pa") + QChar(0) + QStringLiteral("ss")},
    };
    for (const auto& [user, password] : cases) {
        // The script holds nothing but the greeting, so that any command sent would depart from
        // it.
        with_server({without_plain}, [&](ImapConnection& c) {
            c.open();
            const QString text = error_of([&] { c.login(user, password); });
            EXPECT_TRUE(text.contains(QStringLiteral("ASCII")) || text.contains(QStringLiteral("改行")))
                << text.toStdString();
            EXPECT_FALSE(text.contains(password)) << "the password leaked into the error";
            EXPECT_FALSE(c.is_open());
        });
    }
}

// One login: what the server offers, the credentials and the dialogue that must follow. With
// SASL-IR the credentials go on the command line itself; without it the client waits for the
// server's "+" first. A plain ASCII password stays with LOGIN even when AUTH=PLAIN is offered.
struct SaslCase
{
    const char* name;
    // Put into the CAPABILITY code of the greeting, which is how the client learns them before it
    // picks a login command.
    QByteArray capabilities;
    QString user;
    QString password;
    QByteArrayList exchange; // after the greeting
    QString error_part;      // empty: the login succeeds
};

// "AHVAeC5leGFtcGxlAOODkeOCueODr+ODvOODiQ==" is NUL, "u@x.example", NUL and "パスワード" in UTF-8.
const SaslCase SASL_CASES[] = {
    {"non_ascii_password_inline_with_sasl_ir",
     "IMAP4rev1 SASL-IR AUTH=PLAIN",
     QStringLiteral("u@x.example"),
     QStringLiteral("パスワード"),
     {"C: A0001 AUTHENTICATE PLAIN AHVAeC5leGFtcGxlAOODkeOCueODr+ODvOODiQ==", "S: A0001 OK Logged in"},
     QString()},
    {"non_ascii_password_after_the_continuation",
     "IMAP4rev1 AUTH=PLAIN",
     QStringLiteral("u@x.example"),
     QStringLiteral("パスワード"),
     {"C: A0001 AUTHENTICATE PLAIN", "S: + ",
      "C: AHVAeC5leGFtcGxlAOODkeOCueODr+ODvOODiQ==", "S: A0001 OK Logged in"},
     QString()},
    {"refused_non_ascii_password",
     "IMAP4rev1 SASL-IR AUTH=PLAIN",
     QStringLiteral("u@x.example"),
     QStringLiteral("パスワード"),
     {"C: A0001 AUTHENTICATE PLAIN AHVAeC5leGFtcGxlAOODkeOCueODr+ODvOODiQ==",
      "S: A0001 NO [AUTHENTICATIONFAILED] Authentication failed."},
     QStringLiteral("認証に失敗しました")},
    {"ascii_password_still_uses_login",
     "IMAP4rev1 SASL-IR AUTH=PLAIN",
     QStringLiteral("u@x.example"),
     QStringLiteral("secret"),
     {R"(C: A0001 LOGIN "u@x.example" "secret")", "S: A0001 OK Logged in"},
     QString()},
};

class SaslLogin : public testing::TestWithParam<SaslCase>
{
};

TEST_P(SaslLogin, sends_what_the_server_expects)
{
    const SaslCase& row = GetParam();
    QByteArrayList script = {"S: * OK [CAPABILITY " + row.capabilities + "] Fake ready."};
    script += row.exchange;
    with_server(script, [&](ImapConnection& c) {
        c.open();
        const QString text = error_of([&] { c.login(row.user, row.password); });
        if (row.error_part.isEmpty()) {
            EXPECT_EQ(text, QStringLiteral("(no error)"));
            // Not logout(): the exchange ends with the OK to the login and has no place for a
            // LOGOUT line.
            c.abort();
        } else {
            EXPECT_TRUE(text.contains(row.error_part)) << text.toStdString();
            EXPECT_FALSE(c.is_open());
        }
    });
}

INSTANTIATE_TEST_SUITE_P(ImapConnectionScripted, SaslLogin, testing::ValuesIn(SASL_CASES),
                         [](const auto& row) { return std::string(row.param.name); });

// A server that refuses a bearer token first sends its error as a challenge; the client answers it (an
// empty line for XOAUTH2) so that the tagged refusal comes and the connection is not left hanging.
TEST(ImapConnectionScripted, a_refused_token_challenge_is_acknowledged)
{
    with_server({"S: * OK [CAPABILITY IMAP4rev1 AUTH=XOAUTH2] Fake ready.", "C: A0001 AUTHENTICATE XOAUTH2",
                 "S: + ", "C: dXNlcj11QHguZXhhbXBsZQFhdXRoPUJlYXJlciB0MGszbi14eXoBAQ==",
                 "S: + eyJzdGF0dXMiOiI0MDEifQ==", "C: ", "S: A0001 NO [AUTHENTICATIONFAILED] Invalid token"},
                [](ImapConnection& c) {
                    c.open();
                    try {
                        // The string literal is split after \x01 because a hex escape takes in all
                        // hex digits that follow: in "\x01auth" the "a" would become part of the
                        // escape. The last argument makes the error text from the server's words;
                        // it returns them unchanged here, so that the check below sees them as
                        // sent.
                        c.authenticate("XOAUTH2",
                                       QByteArray("user=u@x.example\x01"
                                                  "auth=Bearer t0k3n-xyz\x01\x01"),
                                       QStringLiteral("t0k3n-xyz"),
                                       [](const QString& detail) { return detail; });
                        ADD_FAILURE() << "a refused token was accepted";
                    } catch (const ReceiveError& e) {
                        // Lets a caller tell refused credentials from a broken connection without
                        // reading the text.
                        EXPECT_TRUE(e.auth_refused());
                        EXPECT_EQ(e.message(), QStringLiteral("[AUTHENTICATIONFAILED] Invalid token"));
                    }
                    EXPECT_FALSE(c.is_open());
                });
}

// A server may repeat the password as typed or as it stood on the LOGIN line, with backslashes
// added. Both spellings have to be replaced: se"k\xy and se\"k\\xy each become ****, while quotes
// that the server put around them stay.
TEST(ImapConnectionScripted, a_refusal_that_echoes_the_password_does_not_show_it)
{
    // password, the LOGIN line the server receives, the server's refusal, the error text shown
    const std::tuple<QString, QByteArray, QByteArray, QString> cases[] = {
        {QStringLiteral("sekret-xyz"), R"(C: A0001 LOGIN "u@x.example" "sekret-xyz")",
         "S: A0001 BAD Parse error at: sekret-xyz", QStringLiteral("ログインエラー: Parse error at: ****")},
        {QStringLiteral(R"(se"k\xy)"), R"(C: A0001 LOGIN "u@x.example" "se\"k\\xy")",
         R"(S: A0001 BAD Parse error at: "se\"k\\xy")",
         QStringLiteral(R"(ログインエラー: Parse error at: "****")")},
        {QStringLiteral(R"(se"k\xy)"), R"(C: A0001 LOGIN "u@x.example" "se\"k\\xy")",
         R"(S: A0001 NO Bad password se"k\xy)", QStringLiteral("ログインエラー: Bad password ****")},
    };
    for (const auto& [password, login_line, refusal, shown] : cases) {
        with_server({GREETING, login_line, refusal}, [&](ImapConnection& c) {
            c.open();
            EXPECT_EQ(error_of([&] { c.login(QStringLiteral("u@x.example"), password); }), shown);
            EXPECT_FALSE(c.is_open());
        });
    }
}

TEST(ImapConnectionScripted, never_sends_login_when_the_server_disables_it)
{
    // Nothing follows the greeting in the script, so sending the password would show up as a
    // departure from it.
    with_server({"S: * OK [CAPABILITY IMAP4rev1 LOGINDISABLED] Fake ready."}, [](ImapConnection& c) {
        c.open();
        const QString text =
            error_of([&] { c.login(QStringLiteral("u@x.example"), QStringLiteral("secret")); });
        EXPECT_TRUE(text.startsWith(QStringLiteral("ログインエラー: "))) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("LOGINDISABLED")));
    });
}

TEST(ImapConnectionScripted, asks_for_capabilities_when_the_greeting_has_none)
{
    with_server({"S: * OK Fake ready.", "C: A0001 CAPABILITY", "S: * CAPABILITY IMAP4rev1 LOGINDISABLED",
                 "S: A0001 OK done"},
                [](ImapConnection& c) {
                    c.open();
                    // Asked in lower case although the server wrote upper case: the lookup ignores
                    // case.
                    EXPECT_TRUE(c.has_capability("logindisabled"));
                });
}

// Once STARTTLS has been tried and failed, the connection must not go on in plain text, or the
// password would follow unencrypted. The cases fail at three points: at the answer, in the
// handshake, and through bytes that arrive between the two.
TEST(ImapConnectionScripted, starttls_refused_or_broken_fails_closed)
{
    const QByteArray offer = "S: * OK [CAPABILITY IMAP4rev1 STARTTLS] Fake ready.";
    const QByteArrayList scripts[] = {
        {offer, "C: A0001 STARTTLS", "S: A0001 NO not now"},
        // OK, but then plain text instead of a TLS handshake.
        {offer, "C: A0001 STARTTLS", "S: A0001 OK Begin TLS negotiation now.", "WAIT 200",
         "S: * OK this is not TLS", "WAIT 300", "DROP"},
        // Bytes injected after the OK, before the handshake.
        {offer, "C: A0001 STARTTLS", "S| A0001 OK Begin TLS negotiation now.\r\n* CAPABILITY IMAP4rev1\r\n"},
    };
    for (const QByteArrayList& script : scripts) {
        FakeImapServer server(script);
        // These options have use_ssl off, yet open() takes up STARTTLS as soon as the greeting
        // offers it.
        ImapConnection c(plain_options(server.port()));
        const QString text = error_of([&] { c.open(); });
        EXPECT_TRUE(text.startsWith(QStringLiteral("SSL接続に失敗しました。"))) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("SSL=OFF")));
        EXPECT_FALSE(c.is_open());
        EXPECT_EQ(server.result(), QString());
    }
}

TEST(ImapConnectionScripted, pipelined_commands_go_out_together_and_match_by_tag)
{
    // The server reads all three commands before it answers any: a client that waited for each
    // answer would stall here.
    with_server({GREETING, "C: A0001 UID FETCH 4 (UID BODY.PEEK[HEADER])",
                 "C: A0002 UID FETCH 9 (UID BODY.PEEK[HEADER])", "C: A0003 NOOP",
                 "S: * 1 FETCH (UID 4 BODY[HEADER] {4}", "S| X:\r\n)\r\n", "S: * 3 EXISTS",
                 "S: A0001 OK done", "S: * 2 FETCH (FLAGS (\\Seen))", "S: A0002 NO gone", "S: A0003 OK noop"},
                [](ImapConnection& c) {
                    c.open();
                    const auto tags = c.send_all({"UID FETCH 4 (UID BODY.PEEK[HEADER])",
                                                  "UID FETCH 9 (UID BODY.PEEK[HEADER])", "NOOP"});
                    // The inner parentheses keep the macro from splitting its arguments at the
                    // commas between the braces. ASSERT_EQ leaves just the lambda, so with_server
                    // still checks the script.
                    ASSERT_EQ(tags, (std::vector<QByteArray>{"A0001", "A0002", "A0003"}));
                    std::vector<QByteArray> seen;
                    // Counts tagged responses only. Six responses come in and three of them have a
                    // tag; the FETCH and EXISTS lines between them are read and passed over. The
                    // NO for A0002 comes back like any other response and does not throw.
                    for (int done = 0; done < 3;) {
                        const mail::ImapResponse r = c.read_response();
                        if (!r.tag().isEmpty()) {
                            seen.push_back(r.tag() + ' ' + r.status());
                            ++done;
                        }
                    }
                    EXPECT_EQ(seen, (std::vector<QByteArray>{"A0001 OK", "A0002 NO", "A0003 OK"}));
                });
}

TEST(ImapConnectionScripted, a_stop_request_ends_a_wait_promptly)
{
    // Atomic because one thread sets it while the connection asks for it from another.
    std::atomic<bool> stop{false};
    ImapConnectionOptions options = plain_options(0);
    // Far beyond the limit checked below, so that the read timeout cannot be what ends the wait.
    options.read_timeout_ms = 60000;
    options.stop_requested = [&stop] { return stop.load(); };
    with_server(
        {GREETING, "C: A0001 NOOP", "WAIT 1500"},
        [&](ImapConnection& c) {
            c.open();
            std::thread stopper([&stop] {
                // Gives execute() time to send its command and start waiting before the stop is
                // asked for.
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
                stop = true;
            });
            QElapsedTimer clock;
            clock.start();
            try {
                c.execute("NOOP");
                ADD_FAILURE() << "no stop";
            } catch (const ReceiveError& e) {
                EXPECT_TRUE(e.stopped()) << e.what();
            }
            // The stop comes after about 200 ms and the server stays silent for 1500 ms. An end
            // before 1000 ms can thus come neither from the script running out nor from the
            // timeout.
            EXPECT_LT(clock.elapsed(), 1000);
            // Has to come before the lambda returns: destroying a std::thread that was not joined
            // terminates the program.
            stopper.join();
        },
        options);
}

TEST(ImapConnectionScripted, broken_exchanges_end_with_an_error)
{
    struct Case
    {
        const char* name;
        QByteArrayList script;
        // Just the beginning is compared, so details added behind it do not break the test.
        const char* expected_start;
    };
    const Case cases[] = {
        {"drop_inside_literal",
         {GREETING, "C: A0001 NOOP", "S| * 1 FETCH (BODY[] {50}\r\nabc", "DROP"},
         "サーバーとの接続が切断されました。"},
        {"bye_then_close",
         {GREETING, "C: A0001 NOOP", "S: * BYE Server shutting down", "DROP"},
         "サーバーとの接続が切断されました。\n詳細: Server shutting down"},
        {"silence", {GREETING, "C: A0001 NOOP", "WAIT 1200"}, "サーバーから 0 秒間応答がない"},
        {"garbage",
         {GREETING, "C: A0001 NOOP", "S: * 1 FETCH (UID \"open"},
         "サーバーの応答を解釈できません"},
    };
    for (const Case& row : cases) {
        ImapConnectionOptions options = plain_options(0);
        // Shorter than the 1200 ms of the silent case, so the client gives up first. The message
        // counts whole seconds and 500 ms make 0, hence the "0 秒間" in that row.
        options.read_timeout_ms = 500;
        with_server(
            row.script,
            [&](ImapConnection& c) {
                c.open();
                const QString text = error_of([&] { c.execute("NOOP"); });
                EXPECT_TRUE(text.startsWith(QString::fromUtf8(row.expected_start)))
                    << row.name << ": " << text.toStdString();
                EXPECT_FALSE(c.is_open()) << row.name;
            },
            options);
    }
}

TEST(ImapConnectionScripted, greeting_must_be_an_imap_greeting)
{
    const std::pair<QByteArray, const char*> cases[] = {
        {"S: SSH-2.0-OpenSSH_9.2p1", "IMAPサーバーの挨拶ではない応答"},
        {"S: * BYE Too many connections", "サーバーが接続を拒否しました: Too many connections"},
        {"DROP", "サーバーとの接続が切断されました。"},
    };
    for (const auto& [step, expected] : cases) {
        // A server of its own for each case, as open() itself is what fails here.
        FakeImapServer server({step});
        ImapConnection c(plain_options(server.port()));
        const QString text = error_of([&] { c.open(); });
        EXPECT_TRUE(text.startsWith(QString::fromUtf8(expected))) << text.toStdString();
        c.abort();
        EXPECT_EQ(server.result(), QString());
    }
}

TEST(ImapConnectionErrors, refused_port_and_unknown_host)
{
    quint16 closed_port = 0;
    {
        // Port 0 lets the system pick a free port. The probe stops listening at the end of this
        // block, so the number then belongs to a port where a connection is refused.
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        closed_port = probe.serverPort();
    }
    ImapConnection refused(plain_options(closed_port));
    EXPECT_EQ(error_of([&] { refused.open(); }),
              QStringLiteral("ポート %1 への接続が拒否されました。\n・ポート番号が正しいか確認してください\n"
                             "・ファイアウォールの設定を確認してください")
                  .arg(closed_port));

    ImapConnectionOptions unknown = plain_options(993);
    // The top-level domain "invalid" is reserved and has no hosts, so the lookup fails and port
    // 993 is not reached.
    unknown.host = QStringLiteral("no-such-host.invalid");
    ImapConnection lookup(unknown);
    EXPECT_EQ(error_of([&] { lookup.open(); }),
              QStringLiteral("ホスト「no-such-host."
                             "invalid」に接続できませんでした。\n・IMAPホスト名が正しいか確認してください\n"
                             "・インターネット接続を確認してください"));
}

} // namespace
