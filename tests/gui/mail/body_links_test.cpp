// Links in an HTML body: which targets are offered and which refused, the question naming the real
// target, and plain bodies drawn plain again after a link was clicked.
#include "gui/mail/body_links.h"
#include "gui/mail/body_view.h"
#include "gui/mail/mail_content.h"
#include "gui_fixture.h"
#include "store/mails.h"
#include "support/store_rows.h"

#include <QDesktopServices>
#include <QPushButton>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>

using namespace gui_test;

namespace {

// Raw bytes starting with "<" are their own HTML body; anything else has none.
void install_html_decoder()
{
    // The two callbacks give the HTML body and the attachment list for a mail's raw bytes. The
    // second always returns an empty list, so attachments play no part in these tests.
    gui::set_mail_content_decoder({[](const QByteArray& raw) -> std::optional<QString> {
                                       if (raw.startsWith("<"))
                                           return QString::fromUtf8(raw);
                                       // The raw bytes "plain" of the second mail end here, so
                                       // that mail offers only its text body.
                                       return std::nullopt;
                                   },
                                   [](const QByteArray&) { return std::vector<gui::ShownAttachment>{}; }});
}

// The stored text body is the same for each mail; only the raw bytes decide whether there is HTML
// as well. A failing QVERIFY returns from this helper alone, and the calling test carries on.
void add_raw_mail(qint64 account, const QString& uid, const QByteArray& raw, const QString& received_at)
{
    QVERIFY(store::save_mail(account, test_support::uid_for(uid), QStringLiteral("news@shop.example"),
                             QStringLiteral("ショップ"), QStringLiteral("お知らせ"),
                             timestamp::Timestamp::from_stored(received_at), QStringLiteral("テキスト本文"),
                             false, raw));
}

// An HTML mail whose one link reads as one address and leads to another, and a plain mail after it.
void add_link_mail_and_plain_mail(const QString& href)
{
    const qint64 account = add_account(QStringLiteral("me@example.jp"));
    add_raw_mail(
        account, QStringLiteral("1"),
        QStringLiteral("<p>ご案内: <a href=\"%1\">https://trusted.example/</a> です</p>").arg(href).toUtf8(),
        QStringLiteral("2024-05-10T09:30:00+09:00"));
    // Received a day before the link mail. The tests count on the link mail being row 0 and this
    // one row 1, so keep the dates in that order.
    add_raw_mail(account, QStringLiteral("2"), "plain", QStringLiteral("2024-05-09T09:30:00+09:00"));
}

// Looks at the character format of every fragment, not at the text, so link formatting left on
// ordinary words is found too.
bool has_anchor(const QTextDocument& document)
{
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it)
            if (it.fragment().charFormat().isAnchor())
                return true;
    return false;
}

// A left click inside the body's first link, as the user makes it.
void click_first_link(gui::BodyView* view)
{
    for (QTextBlock block = view->document()->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            if (!it.fragment().charFormat().isAnchor())
                continue;
            QTextCursor cursor(view->document());
            // Fragment positions count from the start of the document. Two characters in, the
            // point lies inside the link text and not on its edge, where a click could miss it.
            cursor.setPosition(it.fragment().position() + 2);
            // cursorRect() answers in viewport coordinates, so the click has to go to the viewport
            // and not to the view itself.
            QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->cursorRect(cursor).center());
            return;
        }
    }
    QFAIL("the body shows no link");
}

// The refused schemes are listed as well: if one were handed to the desktop by mistake, the
// catcher would record it and the test would fail, instead of something really opening.
const QStringList link_schemes{QStringLiteral("http"),   QStringLiteral("https"),
                               QStringLiteral("mailto"), QStringLiteral("javascript"),
                               QStringLiteral("file"),   QStringLiteral("data")};

// Catches whatever the desktop would open, for every scheme a body link may carry.
class DesktopCatcher
{
public:
    DesktopCatcher()
    {
        for (const QString& scheme : link_schemes)
            QDesktopServices::setUrlHandler(scheme, &m_catcher, "open");
    }
    // URL handlers are global to the process and hold a pointer to m_catcher. This body runs
    // before the member is destroyed, so no handler is left pointing at a dead object.
    ~DesktopCatcher()
    {
        for (const QString& scheme : link_schemes)
            QDesktopServices::unsetUrlHandler(scheme);
    }
    // A copy's destructor would unregister the handlers while the first object still relied on
    // them.
    DesktopCatcher(const DesktopCatcher&) = delete;
    DesktopCatcher& operator=(const DesktopCatcher&) = delete;

    const QList<QUrl>& opened() const { return m_catcher.urls; }

private:
    UrlCatcher m_catcher;
};

} // namespace

class BodyLinksTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs this before each test function and again for each data row, so every row starts
    // with its own data directory and can add the same account anew.
    void init()
    {
        m_data = std::make_unique<DataDir>();
        install_html_decoder();
    }
    // Runs after failed tests too. The test's window is a local and already gone by now, so the
    // data directory is released after it.
    void cleanup()
    {
        gui::set_mail_content_decoder({});
        m_data.reset();
    }

    void clicked_link_is_asked_or_refused_data();
    void clicked_link_is_asked_or_refused();
    void declined_link_opens_nothing();
    void openable_targets_data();
    void openable_targets();
    void shown_target_is_ascii_and_elided();
    void plain_bodies_after_a_link_click_are_plain();

private:
    // The window on the first mail, its HTML body shown.
    static void show_html_of_first_mail(MainWindow& w)
    {
        w.show();
        // The click helpers work with real widget positions, so the window must be on screen
        // first.
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        select_row(w, 0);
        QTest::mouseClick(w.mail_page()->reading_pane()->html_toggle(), Qt::LeftButton);
        QVERIFY(w.mail_page()->reading_pane()->html_mode());
    }

    std::unique_ptr<DataDir> m_data;
};

// "href" goes into the mail, "asked" tells a question from a warning, and "shown" is the text the
// prompt must contain.
void BodyLinksTest::clicked_link_is_asked_or_refused_data()
{
    QTest::addColumn<QString>("href");
    QTest::addColumn<bool>("asked");
    QTest::addColumn<QString>("shown");

    QTest::newRow("http") << QStringLiteral("http://shop.example/sale") << true
                          << QStringLiteral("http://shop.example/sale");
    QTest::newRow("https") << QStringLiteral("https://login.phish.example/bank?id=1") << true
                           << QStringLiteral("https://login.phish.example/bank?id=1");
    QTest::newRow("mailto") << QStringLiteral("mailto:support@shop.example") << true
                            << QStringLiteral("mailto:support@shop.example");
    QTest::newRow("javascript") << QStringLiteral("javascript:alert(1)") << false
                                << QStringLiteral("javascript:alert(1)");
    QTest::newRow("file") << QStringLiteral("file:///etc/passwd") << false
                          << QStringLiteral("file:///etc/passwd");
    QTest::newRow("data") << QStringLiteral("data:text/plain,hello") << false
                          << QStringLiteral("data:text/plain,hello");
}

void BodyLinksTest::clicked_link_is_asked_or_refused()
{
    QFETCH(QString, href);
    QFETCH(bool, asked);
    QFETCH(QString, shown);
    add_link_mail_and_plain_mail(href);
    DesktopCatcher desktop;
    MainWindow w;
    show_html_of_first_mail(w);
    Prompts prompts;
    // The refused rows get this "yes" as well, so when they open nothing it is due to the refusal
    // and not to the answer.
    prompts.answer(QStringLiteral("yes"));
    click_first_link(w.mail_page()->reading_pane()->body_view());

    QCOMPARE(prompts.shown().size(), 1);
    const gui::Prompt& prompt = prompts.shown()[0];
    QCOMPARE(prompt.kind, asked ? gui::PromptKind::Question : gui::PromptKind::Warning);
    // The real target, never the address the link's text pretends.
    QVERIFY2(prompt.text.contains(shown), qPrintable(prompt.text));
    QVERIFY2(!prompt.text.contains(QStringLiteral("trusted.example")), qPrintable(prompt.text));
    if (asked) {
        QCOMPARE(desktop.opened().size(), 1);
        QCOMPARE(desktop.opened()[0].toString(QUrl::FullyEncoded), shown);
    } else {
        QVERIFY(desktop.opened().isEmpty());
    }
    // The body stays as it was: the click followed nothing inside the view.
    QVERIFY(w.mail_page()->reading_pane()->html_mode());
    // This word occurs only in the HTML paragraph, not in the text body, so finding it shows the
    // HTML is still displayed.
    QVERIFY(w.mail_page()->reading_pane()->body_view()->toPlainText().contains(QStringLiteral("ご案内")));
}

void BodyLinksTest::declined_link_opens_nothing()
{
    add_link_mail_and_plain_mail(QStringLiteral("https://shop.example/"));
    DesktopCatcher desktop;
    MainWindow w;
    show_html_of_first_mail(w);
    Prompts prompts; // refuses every question
    click_first_link(w.mail_page()->reading_pane()->body_view());
    // Also proves that the click hit the link; a miss would leave the opened list empty as well.
    QCOMPARE(prompts.shown().size(), 1);
    QVERIFY(desktop.opened().isEmpty());
}

// The edges of what may be handed on, beyond the schemes above.
void BodyLinksTest::openable_targets_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("openable");

    // QUrl lowercases the scheme when parsing, so this arrives as "https".
    QTest::newRow("scheme in capitals") << QStringLiteral("HTTPS://Shop.Example/") << true;
    // The third slash ends an empty host, and "/etc/passwd" becomes the path.
    QTest::newRow("http without a host") << QStringLiteral("http:///etc/passwd") << false;
    QTest::newRow("https without a host") << QStringLiteral("https:relative") << false;
    QTest::newRow("relative path") << QStringLiteral("sale.html") << false;
    // Has a host but no scheme, the reverse of the two rows with a missing host.
    QTest::newRow("scheme-relative") << QStringLiteral("//shop.example/") << false;
    QTest::newRow("mailto without an address") << QStringLiteral("mailto:") << false;
    QTest::newRow("mailto with a subject") << QStringLiteral("mailto:a@shop.example?subject=hi") << true;
    QTest::newRow("ftp") << QStringLiteral("ftp://shop.example/") << false;
    QTest::newRow("empty") << QString() << false;
}

void BodyLinksTest::openable_targets()
{
    QFETCH(QString, target);
    QFETCH(bool, openable);
    QCOMPARE(gui::is_openable_link(QUrl(target)), openable);
}

void BodyLinksTest::shown_target_is_ascii_and_elided()
{
    // 21 characters of address plus 1000 letters make 1021, far above the bound of 400 checked
    // below.
    const QUrl target(QStringLiteral("https://shop.example/") + QString(1000, QLatin1Char('a')));
    const QString shown = gui::shown_link_target(target);
    // The cut must spare the start, since that is where the host stands.
    QVERIFY(shown.startsWith(QStringLiteral("https://shop.example/aaa")));
    QVERIFY(shown.size() < 400);
    QVERIFY(shown.endsWith(QStringLiteral("…")));
    // A host in another script shows in its ASCII form, which no look-alike letter can imitate.
    QCOMPARE(gui::shown_link_target(QUrl(QStringLiteral("https://例え.jp/"))),
             QStringLiteral("https://xn--r8jz45g.jp/"));
}

void BodyLinksTest::plain_bodies_after_a_link_click_are_plain()
{
    add_link_mail_and_plain_mail(QStringLiteral("https://shop.example/"));
    MainWindow w;
    show_html_of_first_mail(w);
    gui::BodyView* body = w.mail_page()->reading_pane()->body_view();
    // With no answer set the question is refused, so nothing reaches the desktop and no
    // DesktopCatcher is needed.
    Prompts prompts;
    click_first_link(body);
    // A precondition for the rest: if the cursor were not in the link, the checks below could pass
    // without any format having been reset.
    QVERIFY(body->textCursor().charFormat().isAnchor()); // the click left the cursor in the link

    // Link formatting can linger in three places: the document's text, the format at the cursor,
    // and the view's current format, which newly inserted text takes on. Each is checked, and
    // "where" names the failing step.
    const auto check_plain = [&](const char* where) {
        QVERIFY2(!has_anchor(*body->document()), where);
        QVERIFY2(!body->textCursor().charFormat().isAnchor(), where);
        QVERIFY2(!body->currentCharFormat().isAnchor(), where);
        // and in the plain font still
        QCOMPARE(body->currentCharFormat().fontFamilies().toStringList(),
                 QStringList{QStringLiteral("Meiryo, MS Gothic, monospace")});
    };
    // Back to the same mail's plain body, then to another mail.
    QTest::mouseClick(w.mail_page()->reading_pane()->html_toggle(), Qt::LeftButton);
    // Confirms that the toggle really brought back the text body before its formatting is judged.
    QCOMPARE(body->toPlainText(), QStringLiteral("テキスト本文"));
    check_plain("the same mail's plain body");
    // The same view now shows a different mail, so this covers formatting carried from one mail to
    // the next.
    select_row(w, 1);
    check_plain("the next mail");
}

QTEST_MAIN(BodyLinksTest)
#include "body_links_test.moc"
