// The update check: the version order, the reading of the service's reply, the address gates, and the
// worker against a loopback HTTPS server whose CA only this process trusts.
#include "shell/update_check_thread.h"
#include "shell/update_reply.h"
#include "shell/version_order.h"
#include "support/test_https_server.h"

#include <QSignalSpy>
#include <QTest>
#include <algorithm>
#include <gtest/gtest.h>

using namespace std::chrono_literals;
using test_support::http_response;
using test_support::TestHttpsServer;

namespace {

// Thirty digits are more than any 64-bit integer holds (at most 20), so versions built from this
// check that runs of digits are compared without converting them to a built-in number.
const QString THIRTY_DIGITS = QStringLiteral("123456789012345678901234567890");

TEST(VersionOrder, ComparesDigitRunsAsNumbersOfAnyLength)
{
    struct Case
    {
        QString latest;
        QString current;
        bool newer;
    };
    // The long runs test two properties. With one more digit appended, the values differ only in
    // the 31st place, which a double could not tell apart. With the first digit replaced by 9,
    // both have the same length and the leading digit decides.
    const Case cases[] = {
        {"1.1", "1.1", false},
        {"1.1.0", "1.1", true}, // a longer sequence with an equal prefix is newer
        {"1.1", "1.1.0", false},
        {"1.10", "1.9", true},
        {"1.9", "1.10", false},
        {"v1.2", "1.1", true},
        {"1.0.1-beta", "1.0.0", true},
        {"", "1.1", false},
        {"1.1", "", true},
        {"abc", "", false},
        {"1.01", "1.1", false}, // leading zeros do not count
        {"1." + THIRTY_DIGITS, "1.9", true},
        {"1.9", "1." + THIRTY_DIGITS, false},
        {THIRTY_DIGITS + "1", THIRTY_DIGITS + "0", true},
        {THIRTY_DIGITS, "9" + THIRTY_DIGITS.mid(1), false},
        {"２.0", "1.1", false}, // full-width digits are no version digits
    };
    for (const Case& c : cases)
        EXPECT_EQ(shell::is_newer(c.latest, c.current), c.newer)
            << c.latest.toStdString() << " vs " << c.current.toStdString();
    // Text around the digit runs is dropped, and each run loses its leading zeros but keeps at
    // least one digit, so 000 becomes 0 and not an empty part.
    EXPECT_EQ(shell::parse_version("1.0.1-beta"), QStringList({"1", "0", "1"}));
    EXPECT_EQ(shell::parse_version("r007.000"), QStringList({"7", "0"}));
}

TEST(UpdateReply, UpdateAvailableOverridesTheVersionsAndOtherwiseTheyDecide)
{
    struct Case
    {
        QByteArray body;
        bool update;
        QString latest;
    };
    // The current version is 1.1 in every case. Without update_available the comparison decides:
    // 1.2 is newer, 1.1 is not. Once the key is present its truth value wins, even when null:
    // version 9.9 is then no update, while 1.0 with true is one. Numbers, texts, arrays and
    // objects count as true unless they are zero or empty.
    const Case cases[] = {
        {R"({"version": "1.2", "download_url": "https://example.test/dl"})", true, "1.2"},
        {R"({"version": "1.1"})", false, "1.1"},
        {R"({"version": "9.9", "update_available": false})", false, "9.9"},
        {R"({"version": "1.0", "update_available": true})", true, "1.0"},
        {R"({"version": "9.9", "update_available": null})", false, "9.9"},
        {R"({"version": "9.9", "update_available": 0})", false, "9.9"},
        {R"({"update_available": 2})", true, ""},
        {R"({"update_available": ""})", false, ""},
        {R"({"update_available": "no"})", true, ""}, // any non-empty text means yes
        {R"({"update_available": []})", false, ""},
        {R"({"update_available": [0]})", true, ""},
        {R"({"update_available": {}})", false, ""},
        {R"({"update_available": {"a": 1}})", true, ""},
        {R"({"version": 9})", false, ""}, // not text: no comparison, no update
        {R"({})", false, ""},
    };
    for (const Case& c : cases) {
        const shell::UpdateDecision decision = shell::read_update_reply(c.body, "1.1");
        EXPECT_EQ(decision.update_available, c.update) << c.body.toStdString();
        EXPECT_EQ(decision.latest, c.latest) << c.body.toStdString();
    }
    EXPECT_EQ(shell::read_update_reply(R"({"download_url": "https://example.test/dl"})", "1.1").download_url,
              "https://example.test/dl");
    // A download address that is not text is read as an empty one; the reply as a whole is still
    // accepted.
    EXPECT_EQ(shell::read_update_reply(R"({"download_url": 5})", "1.1").download_url, "");
}

TEST(UpdateReply, RefusesBodiesThatAreNoJsonObjectOfUtf8)
{
    // The array and the quoted string are valid JSON but not objects. The last body is a
    // well-formed object whose digits alone fill UPDATE_REPLY_MAX_BYTES, so the surrounding
    // characters push it over the limit and only its size can get it refused.
    const QByteArray bodies[] = {
        "not json",
        "[1, 2]",
        "\"1.2\"",
        "{\"version\": \"1.\xff\"}", // invalid UTF-8
        "",
        "{\"version\": \"" + QByteArray(shell::UPDATE_REPLY_MAX_BYTES, '1') + "\"}",
    };
    for (const QByteArray& body : bodies) {
        try {
            shell::read_update_reply(body, "1.1");
            // Reached only when nothing was thrown. The text is cut to 40 bytes because the
            // oversized body would flood the test output.
            ADD_FAILURE() << "accepted: " << body.left(40).toStdString();
        } catch (const shell::UpdateCheckError& e) {
            EXPECT_EQ(e.kind(), shell::UpdateFailureKind::Reply);
            EXPECT_FALSE(e.message().isEmpty());
        }
    }
}

TEST(UpdateReply, OnlyHttpsDownloadAddressesWithAHostAreOpenable)
{
    // Surrounding blanks are tolerated and the scheme is matched without regard to case. A refused
    // address comes back as an empty string, which is what the loop below tests for.
    const std::pair<QString, bool> cases[] = {
        {"https://example.test/download?v=1.2", true},
        {" https://example.test/dl ", true},
        {"HTTPS://example.test/", true},
        {"http://example.test/dl", false},
        {"", false},
        {"https:///path", false},
        {"https:path", false},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"/download", false},
        {"example.test/download", false},
        {"https://exa mple.test/", false},
    };
    for (const auto& [text, openable] : cases)
        EXPECT_EQ(!shell::openable_download_url(text).isEmpty(), openable) << text.toStdString();
}

TEST(UpdateReply, ServiceAddressMustBeHttpsWithAHostAndNoQuery)
{
    // A port is allowed, but user information is not. An existing query is refused too;
    // update_request_url adds its own query to this address.
    const std::pair<QString, bool> cases[] = {
        {"https://example.test/tsugumipost/version.php", true},
        {"https://example.test:8443/version.php", true},
        {"http://example.test/version.php", false},
        {"https:///version.php", false},
        {"https://example.test/version.php?x=1", false},
        {"https://user@example.test/version.php", false},
        {"", false},
    };
    for (const auto& [text, valid] : cases)
        EXPECT_EQ(shell::is_valid_update_check_url(text), valid) << text.toStdString();
}

TEST(UpdateReply, RequestCarriesTheVersionPercentEncodedInItsQuery)
{
    const QString base = "https://example.test/version.php";
    EXPECT_EQ(shell::update_request_url(base, "1.1").toString(QUrl::FullyEncoded),
              "https://example.test/version.php?current=1.1");
    // The ampersand and the equals sign in the version must be escaped, or x would arrive as a
    // second parameter. The space and the UTF-8 bytes of β are escaped as well, while slash,
    // tilde, underscore and hyphen stay as they are.
    EXPECT_EQ(shell::update_request_url(base, "1.2 β&x=y/~_-").toString(QUrl::FullyEncoded),
              "https://example.test/version.php?current=1.2%20%CE%B2%26x%3Dy/~_-");
}

// What one check ended with.
struct Outcome
{
    // None means that the thread finished without emitting any of its three result signals.
    enum class Kind { UpdateAvailable, NoUpdate, Failed, None } kind = Kind::None;
    // Holds the latest version for UpdateAvailable and the message for Failed; second is used only
    // for the download address of UpdateAvailable.
    QString first;
    QString second;
};

// Runs one complete check against the address as version 1.1 and turns the signal it ended with
// into an Outcome.
Outcome run_check(const QString& url, shell::UpdateCheckLimits limits = {})
{
    shell::UpdateCheckThread thread(url, "1.1", limits);
    // The spies are attached before start(), since a signal emitted earlier than its spy would not
    // be recorded.
    QSignalSpy update(&thread, &shell::UpdateCheckThread::update_available);
    QSignalSpy none(&thread, &shell::UpdateCheckThread::no_update);
    QSignalSpy failed(&thread, &shell::UpdateCheckThread::check_failed);
    QSignalSpy finished(&thread, &QThread::finished);
    thread.start();
    EXPECT_TRUE(finished.wait(60000));
    QCoreApplication::processEvents();
    // Exactly one result signal per check is part of the contract. As an EXPECT it does not end
    // the function, so an Outcome is still returned after a mismatch.
    EXPECT_EQ(update.size() + none.size() + failed.size(), 1);
    if (!update.isEmpty())
        return {Outcome::Kind::UpdateAvailable, update[0][0].toString(), update[0][1].toString()};
    if (!none.isEmpty())
        return {Outcome::Kind::NoUpdate, {}, {}};
    if (!failed.isEmpty())
        return {Outcome::Kind::Failed, failed[0][0].toString(), {}};
    return {};
}

class UpdateCheckThreadTest : public testing::Test
{
protected:
    // Runs once before the first test of the suite. Without the trusted CA the TLS handshake with
    // the loopback server would fail, and the tests that expect a reply could not get one.
    static void SetUpTestSuite() { TestHttpsServer::trust_test_ca(); }
};

TEST_F(UpdateCheckThreadTest, AsksWithItsVersionAndUserAgentAndReportsTheReply)
{
    TestHttpsServer server;
    server.respond_json("/svc/version.php",
                        R"({"version": "1.2", "download_url": "https://example.test/dl"})");
    const Outcome outcome = run_check(server.url("/svc/version.php"));
    EXPECT_EQ(outcome.kind, Outcome::Kind::UpdateAvailable);
    EXPECT_EQ(outcome.first, "1.2");
    EXPECT_EQ(outcome.second, "https://example.test/dl");
    // An ASSERT, because the next line reads element 0.
    ASSERT_EQ(server.requests().size(), 1);
    const QByteArray head = server.requests()[0];
    EXPECT_TRUE(head.startsWith("GET /svc/version.php?current=1.1 HTTP/1.1\r\n")) << head.toStdString();
    EXPECT_TRUE(head.contains("\r\nUser-Agent: TsugumiPost/1.1\r\n")) << head.toStdString();

    // Registers a new reply for the same path, so the second check sees the same version as its
    // own and finds no update.
    server.respond_json("/svc/version.php", R"({"version": "1.1"})");
    EXPECT_EQ(run_check(server.url("/svc/version.php")).kind, Outcome::Kind::NoUpdate);
}

TEST_F(UpdateCheckThreadTest, FailsOnTransportAndReplyFaults)
{
    TestHttpsServer server;
    TestHttpsServer other_host(TestHttpsServer::Certificate::OtherHost);
    TestHttpsServer plain(TestHttpsServer::Certificate::None);
    // Both this server and other_host would report an update. If a check wrongly accepted either
    // one, the outcome would be UpdateAvailable and not Failed.
    plain.respond_json("/version.php", R"({"update_available": true})");
    other_host.respond_json("/version.php", R"({"update_available": true})");
    server.respond("/to-http.php", http_response("", "302 Found",
                                                 "Location: " + plain.url("/version.php").toUtf8() + "\r\n"));
    // A chain of distinct steps, so that a request the client merely sends again does not count as a step.
    for (int step = 1; step <= 9; ++step)
        server.respond(
            "/loop" + QByteArray::number(step) + ".php",
            http_response("", "302 Found", "Location: /loop" + QByteArray::number(step + 1) + ".php\r\n"));
    // The body is a valid reply that would read as no update, so only the status can make this
    // check fail.
    server.respond("/error.php", http_response("{}", "500 Internal Server Error"));
    server.respond("/huge.php", http_response("{\"version\": \"" + QByteArray(100000, '1') + "\"}"));
    // No length announced: the cap must hold while the body streams in.
    server.respond("/huge-stream.php", "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n{\"version\": \"" +
                                           QByteArray(100000, '1') + "\"}");
    server.respond("/not-json.php", http_response("<html>maintenance</html>"));

    const std::pair<const char*, QString> cases[] = {
        {"certificate for another host", other_host.url("/version.php")},
        {"redirect from https to http", server.url("/to-http.php")},
        {"endless redirects", server.url("/loop1.php")},
        {"error status", server.url("/error.php")},
        {"announced body over the cap", server.url("/huge.php")},
        {"streamed body over the cap", server.url("/huge-stream.php")},
        {"not JSON", server.url("/not-json.php")},
        {"nothing listening", "https://127.0.0.1:1/version.php"},
    };
    for (const auto& [name, url] : cases) {
        const Outcome outcome = run_check(url);
        EXPECT_EQ(outcome.kind, Outcome::Kind::Failed) << name;
        EXPECT_FALSE(outcome.first.isEmpty()) << name;
    }
    // A failed outcome alone does not show where the check stopped, so the recorded requests are
    // examined too: neither server may have received one.
    EXPECT_TRUE(plain.requests().isEmpty()) << "the redirect to http was followed";
    EXPECT_TRUE(other_host.requests().isEmpty()) << "a request went to a host the certificate does not name";
    // The first request and UPDATE_MAX_REDIRECTS redirects, no more.
    const auto asked = [&server](int step) {
        const QByteArray line = "GET /loop" + QByteArray::number(step) + ".php ";
        return std::any_of(server.requests().begin(), server.requests().end(),
                           [&line](const QByteArray& head) { return head.startsWith(line); });
    };
    EXPECT_TRUE(asked(shell::UPDATE_MAX_REDIRECTS));
    // Step 1 is the original request, so n redirects lead to step n + 1. With a limit of 3, steps
    // 1 to 4 may be asked for and step 5 must not be.
    EXPECT_FALSE(asked(shell::UPDATE_MAX_REDIRECTS + 2));
}

TEST_F(UpdateCheckThreadTest, SilentServerEndsInTheTransferTimeoutOrTheDeadline)
{
    TestHttpsServer server;
    server.stay_silent("/version.php");
    // Each run makes one limit short and leaves the other at 60 seconds, so the short one has to
    // end the check.
    const shell::UpdateCheckLimits transfer{.transfer_timeout = 200ms, .deadline = 60s};
    EXPECT_EQ(run_check(server.url("/version.php"), transfer).kind, Outcome::Kind::Failed);
    const shell::UpdateCheckLimits deadline{.transfer_timeout = 60s, .deadline = 200ms};
    EXPECT_EQ(run_check(server.url("/version.php"), deadline).kind, Outcome::Kind::Failed);
}

TEST_F(UpdateCheckThreadTest, StoppedCheckEndsWithoutASignal)
{
    TestHttpsServer server;
    server.stay_silent("/version.php");
    shell::UpdateCheckThread thread(server.url("/version.php"), "1.1",
                                    {.transfer_timeout = 60s, .deadline = 60s});
    QSignalSpy update(&thread, &shell::UpdateCheckThread::update_available);
    QSignalSpy none(&thread, &shell::UpdateCheckThread::no_update);
    QSignalSpy failed(&thread, &shell::UpdateCheckThread::check_failed);
    QSignalSpy finished(&thread, &QThread::finished);
    thread.start();
    // Waits up to 30 seconds (300 times 100 ms) for the request to arrive, processing events
    // meanwhile. Stopping sooner could hit a check that has not sent anything yet, which is not
    // the case under test.
    for (int i = 0; i < 300 && server.requests().isEmpty(); ++i)
        QTest::qWait(100);
    ASSERT_EQ(server.requests().size(), 1);
    thread.stop();
    // The wait is shorter than both 60-second limits, so a timeout cannot pass for the effect of
    // stop().
    ASSERT_TRUE(finished.wait(30000));
    QCoreApplication::processEvents();
    EXPECT_EQ(update.size() + none.size() + failed.size(), 0);
}

} // namespace
