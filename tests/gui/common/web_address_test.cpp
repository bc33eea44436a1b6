// Web addresses reach the desktop's URL handler only when they are absolute http or https URLs.
#include "gui/common/web_address.h"
#include "gui_fixture.h"

#include <QDesktopServices>
#include <QTest>
#include <QUrl>

using gui_test::UrlCatcher;

// Feeds addresses to gui::open_web_address() and compares its answer with what reaches the
// desktop's URL handlers. The handlers of six schemes are pointed at one catcher for the length of
// the test, so nothing is opened for real under them. Each case names the URL that should arrive,
// and an empty one means that the address must be refused.
class WebAddressTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void only_absolute_http_and_https_addresses_are_opened();
};

void WebAddressTest::only_absolute_http_and_https_addresses_are_opened()
{
    // Every scheme a server's answer might carry goes to the catcher, so that a refused address that
    // still reached the desktop would show up.
    const QStringList schemes{QStringLiteral("http"), QStringLiteral("https"),
                              QStringLiteral("file"), QStringLiteral("javascript"),
                              QStringLiteral("ftp"),  QStringLiteral("mailto")};
    UrlCatcher catcher;
    // QDesktopServices calls the catcher's slot "open" by name for each scheme, and keeps the
    // pointer until the scheme is unset below.
    for (const QString& scheme : schemes)
        QDesktopServices::setUrlHandler(scheme, &catcher, "open");

    const std::tuple<const char*, QString, QString> cases[] = {
        {"https", QStringLiteral("https://example.test/download?v=1.2"),
         QStringLiteral("https://example.test/download?v=1.2")},
        {"http, white space trimmed", QStringLiteral("  http://example.test/dl \n"),
         QStringLiteral("http://example.test/dl")},
        {"scheme in capitals", QStringLiteral("HTTPS://Example.test/"),
         QStringLiteral("https://example.test/")},
        {"empty", QString(), QString()},
        {"relative", QStringLiteral("example.test/download"), QString()},
        {"no host", QStringLiteral("https:///path"), QString()},
        {"local file", QStringLiteral("file:///etc/passwd"), QString()},
        {"script", QStringLiteral("javascript:alert(1)"), QString()},
        {"other scheme", QStringLiteral("ftp://example.test/x"), QString()},
        {"mail address", QStringLiteral("mailto:a@example.test"), QString()},
        {"malformed", QStringLiteral("https://exa mple.test/"), QString()},
    };
    for (const auto& [name, address, opened] : cases) {
        // The catcher is shared by all cases, so the count checked below holds only with an
        // emptied list.
        catcher.urls.clear();
        const bool result = gui::open_web_address(address);
        // The return value has to be true exactly when the case expects a URL, whatever the
        // catcher saw.
        QVERIFY2(result == !opened.isEmpty(), name);
        if (opened.isEmpty()) {
            QVERIFY2(catcher.urls.isEmpty(), name);
        } else {
            QVERIFY2(catcher.urls.size() == 1, name);
            QVERIFY2(
                catcher.urls[0].toString(QUrl::FullyEncoded) == opened,
                qPrintable(QStringLiteral("%1: %2").arg(QLatin1String(name), catcher.urls[0].toString())));
        }
    }
    // Done while the catcher still exists, so no handler is left pointing at a destroyed object.
    for (const QString& scheme : schemes)
        QDesktopServices::unsetUrlHandler(scheme);
}

QTEST_MAIN(WebAddressTest)
#include "web_address_test.moc"
