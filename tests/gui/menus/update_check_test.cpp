// The update check's boxes and menu entry against a loopback HTTPS server whose CA only this process
// trusts: what is shown in silent and manual mode, which download addresses are opened, and quitting
// while a check still waits.
#include "gui/main_menu_bar.h"
#include "gui/menus/update_check.h"
#include "gui_fixture.h"
#include "support/test_https_server.h"

#include <QDesktopServices>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QTest>

using namespace std::chrono_literals;
using gui_test::Prompts;
using gui_test::UrlCatcher;
using test_support::TestHttpsServer;

// Drives the update check end to end: a test programs the local server's reply, starts a check
// over a throwaway parent widget and then compares the recorded boxes, and where it matters the
// opened addresses, with what the reply should cause. The shared helper returns once no check is
// running, so the assertions after it see a settled state. The quitting test bypasses that helper
// because its checks must still be waiting when the application is told to quit.
class UpdateCheckTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs this once before the first test function, so the CA is trusted before any HTTPS
    // request goes out. Without it the handshake would fail and the offers would never appear.
    void initTestCase() { TestHttpsServer::trust_test_ca(); }
    void newer_version_is_offered_in_both_modes_and_only_https_is_opened();
    void latest_and_failure_are_shown_only_when_asked();
    void entry_is_disabled_without_a_service_address();
    void quitting_stops_a_waiting_check_without_a_box();

private:
    // Runs one check over a parent window and waits until it has ended and its box was answered.
    static void check(TestHttpsServer& server, bool silent)
    {
        QWidget parent;
        gui::check_for_update_async(&parent, silent, server.url(QStringLiteral("/version.php")));
        // Polling keeps the event loop turning, which the network reply and the box need. The 60
        // seconds are just an upper bound; the wait ends as soon as the count is zero.
        QTRY_COMPARE_WITH_TIMEOUT(gui::running_update_checks(), 0, 60000);
        // One more pass delivers events still queued when the count reached zero, so a late box
        // would be seen by the caller.
        QCoreApplication::processEvents();
    }
};

void UpdateCheckTest::newer_version_is_offered_in_both_modes_and_only_https_is_opened()
{
    UrlCatcher catcher;
    // The unwanted schemes get the handler too: an http, file or javascript address that was
    // opened by mistake lands in the catcher and fails the count instead of reaching the desktop.
    for (const char* scheme : {"https", "http", "file", "javascript"})
        QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &catcher, "open");
    TestHttpsServer server;
    const QString offer = QStringLiteral("アップデートのお知らせ: 新しいバージョンが公開されています。\n\n"
                                         "現在のバージョン: 1.1\n最新バージョン:   %1\n\n"
                                         "ダウンロードページを開きますか？");

    // Each case holds a name, the reply, the silent flag and the address that "yes" must open; an
    // empty address means the box still appears but nothing is opened. In "server decides" the
    // offered 1.0 is below the running 1.1, so the box comes from update_available and not from
    // comparing versions. The script case needs its own raw string delimiter because its JSON
    // contains a closing parenthesis followed by a quote.
    const std::tuple<const char*, QByteArray, bool, QString> cases[] = {
        {"https, silent", R"({"version": "1.2", "download_url": "https://example.test/dl?v=1.2"})", true,
         QStringLiteral("https://example.test/dl?v=1.2")},
        {"https, manual", R"({"version": "1.2", "download_url": "https://example.test/dl"})", false,
         QStringLiteral("https://example.test/dl")},
        {"server decides",
         R"({"version": "1.0", "update_available": true, "download_url": "https://example.test/"})", true,
         QStringLiteral("https://example.test/")},
        {"http", R"({"version": "1.2", "download_url": "http://example.test/dl"})", true, QString()},
        {"file", R"({"version": "1.2", "download_url": "file:///etc/passwd"})", true, QString()},
        {"script", R"j({"version": "1.2", "download_url": "javascript:alert(1)"})j", true, QString()},
        {"no address", R"({"version": "1.2"})", true, QString()},
        {"rich text stays text", R"({"version": "<b>2.0</b>", "download_url": ""})", true, QString()},
    };
    for (const auto& [name, reply, silent, opened] : cases) {
        server.respond_json("/version.php", reply);
        catcher.urls.clear();
        Prompts prompts;
        // The answer is set before the check starts, since the box opens and is answered while the
        // helper is still waiting.
        prompts.answer(QStringLiteral("yes"));
        check(server, silent);
        QVERIFY2(prompts.shown().size() == 1, name);
        QCOMPARE(prompts.shown()[0].kind, gui::PromptKind::Question);
        // The expected version is read from the same reply, so the markup case expects the literal
        // tags in the text.
        const QString latest = QJsonDocument::fromJson(reply).object().value("version").toString();
        QCOMPARE(prompts.lines(), QStringList{offer.arg(latest)});
        QVERIFY2(catcher.urls.size() == (opened.isEmpty() ? 0 : 1), name);
        if (!opened.isEmpty())
            QCOMPARE(catcher.urls[0].toString(QUrl::FullyEncoded), opened);
    }

    // "No" opens nothing.
    server.respond_json("/version.php", R"({"version": "1.2", "download_url": "https://example.test/dl"})");
    catcher.urls.clear();
    Prompts declined;
    // This https address is one that "yes" opened above, so the answer alone makes the difference.
    declined.answer(QStringLiteral("no"));
    check(server, true);
    QCOMPARE(declined.shown().size(), 1);
    QVERIFY(catcher.urls.isEmpty());
    // The catcher is a local object and QDesktopServices keeps a pointer to it, so the handlers
    // are removed before it goes out of scope.
    for (const char* scheme : {"https", "http", "file", "javascript"})
        QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
}

void UpdateCheckTest::latest_and_failure_are_shown_only_when_asked()
{
    TestHttpsServer server;
    server.respond_json("/version.php", R"({"version": "1.1"})");
    {
        // One recorder spans both checks: it is still empty after the silent one, so the single
        // line found later belongs to the manual one.
        Prompts prompts;
        check(server, true);
        QVERIFY(prompts.shown().isEmpty());
        check(server, false);
        QCOMPARE(prompts.lines(),
                 QStringList{QStringLiteral("アップデート確認: 現在のバージョン 1.1 は最新版です。")});
        QCOMPARE(prompts.shown()[0].kind, gui::PromptKind::Information);
    }
    // The transfer itself succeeds here; the failure comes from a body that cannot be parsed.
    server.respond("/version.php", test_support::http_response("not json"));
    {
        Prompts prompts;
        check(server, true);
        QVERIFY(prompts.shown().isEmpty());
        check(server, false);
        QCOMPARE(prompts.shown().size(), 1);
        QCOMPARE(prompts.shown()[0].kind, gui::PromptKind::Warning);
        QCOMPARE(prompts.shown()[0].title, QStringLiteral("アップデート確認失敗"));
        QVERIFY2(prompts.shown()[0].text.startsWith(
                     QStringLiteral("バージョン情報を取得できませんでした。\n\n応答が JSON ではありません")),
                 qPrintable(prompts.shown()[0].text));
    }
}

void UpdateCheckTest::entry_is_disabled_without_a_service_address()
{
    // The test build leaves the service address empty, as a build does by default.
    gui::AppState state;
    gui::MainMenuBar bar(state);
    QAction* entry = nullptr;
    for (QAction* action : bar.findChildren<QAction*>())
        if (action->text() == QStringLiteral("アップデート確認"))
            entry = action;
    // The entry is looked up by its label, so a renamed entry stops the test here and not at a
    // null pointer below.
    QVERIFY(entry);
    QVERIFY(!entry->isEnabled());
    QVERIFY(!entry->toolTip().isEmpty());
    // QAction falls back to its text when no tool tip is set, so a non-empty tool tip alone would
    // prove nothing.
    QVERIFY(entry->toolTip() != entry->text());
    const QString reason = QStringLiteral("このビルドにはアップデート確認の接続先が設定されていません");
    QCOMPARE(entry->toolTip(), reason);
    QCOMPARE(entry->statusTip(), reason);
    // A menu shows no tool tips unless asked to.
    bool shown_in_menu = false;
    for (const QMenu* menu : bar.findChildren<QMenu*>())
        shown_in_menu = shown_in_menu || (menu->actions().contains(entry) && menu->toolTipsVisible());
    QVERIFY(shown_in_menu);

    Prompts prompts;
    gui::check_for_update_async(&bar, false);
    // Compared at once, without waiting: with no address the call must return without having
    // started a check, even in manual mode.
    QCOMPARE(gui::running_update_checks(), 0);
    QVERIFY(prompts.shown().isEmpty());
}

void UpdateCheckTest::quitting_stops_a_waiting_check_without_a_box()
{
    TestHttpsServer server;
    server.stay_silent("/version.php");
    Prompts prompts;
    QWidget parent;
    // Both limits are well above the 30 seconds allowed below for the requests to arrive, so no
    // timeout can end a check before the quit signal does.
    const shell::UpdateCheckLimits slow{.transfer_timeout = 120s, .deadline = 120s};
    gui::check_for_update_async(&parent, false, server.url(QStringLiteral("/version.php")), slow);
    // A second check makes sure that quitting stops more than the latest one.
    gui::check_for_update_async(&parent, false, server.url(QStringLiteral("/version.php")), slow);
    // Both requests must have reached the server first, or the quit would hit checks that are not
    // waiting for a reply yet.
    QTRY_COMPARE_WITH_TIMEOUT(server.requests().size(), 2, 30000);
    // What QCoreApplication does when its event loop ends for good.
    QVERIFY(QMetaObject::invokeMethod(QCoreApplication::instance(), "aboutToQuit", Qt::DirectConnection));
    // The signal was emitted directly, so its directly connected slots have run by now and the
    // count must already be zero.
    QCOMPARE(gui::running_update_checks(), 0);
    // These checks are manual, where a failure shows a warning; this pass would bring up a box
    // queued by the abort.
    QCoreApplication::processEvents();
    QVERIFY(prompts.shown().isEmpty());
}

QTEST_MAIN(UpdateCheckTest)
#include "update_check_test.moc"
