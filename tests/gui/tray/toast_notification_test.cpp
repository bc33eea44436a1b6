/*
 * Follows a toast window from construction to deletion: plain-text labels, focus, place on screen,
 * colours, clicks and the timed fade. Toasts are made with new and without a parent, show
 * themselves, and delete themselves once closed, so tests that wait for the end hold a QPointer,
 * which turns null at that moment. The style sheet is application-wide and set once at the start,
 * while each test and data row gets its own configuration directory, which is dropped after
 * leftover toasts are deleted.
 */
#include "config_dir.h"
#include "gui/tray/toast_notification.h"
#include "shell/stylesheet.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QTest>
#include <QTextDocument>
#include <QWindow>
#include <memory>

class ToastNotificationTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void shows_mail_text_as_plain_text();
    void takes_no_focus();
    void sits_in_the_bottom_right_corner_data();
    void sits_in_the_bottom_right_corner();
    void takes_its_colours_when_made_data();
    void takes_its_colours_when_made();
    void a_click_runs_the_action_and_closes_data();
    void a_click_runs_the_action_and_closes();
    void fades_after_five_seconds_and_deletes_itself();
    void closed_early_nothing_happens_at_fade_time();

private:
    // Exists from init() to cleanup(); the static ConfigDir::write() is called only in between.
    std::unique_ptr<ConfigDir> m_config;
};

namespace {

const QByteArray LIGHT_CONFIG = R"({"theme": "light"})";

QColor pixel(const QImage& image, int x, int y)
{
    return image.pixelColor(x, y);
}

QString text_colour(QLabel* label)
{
    // Style sheet colours reach the palette when the widget is polished, so this must come before
    // the palette is read. name() gives lower case, hence toUpper(): "#d4d4d4" becomes "#D4D4D4"
    // as in the data table.
    label->ensurePolished();
    return label->palette().color(label->foregroundRole()).name().toUpper();
}

} // namespace

void ToastNotificationTest::initTestCase()
{
    // The real application style sheet: its catch-all QWidget background must not paint over the toast.
    qApp->setStyleSheet(shell::build_stylesheet(shell::AppearanceSettings()));
}

void ToastNotificationTest::init()
{
    // The directory object has to come before the write. The light theme is the baseline for tests
    // that write no settings of their own.
    m_config = std::make_unique<ConfigDir>();
    QVERIFY(m_config->valid());
    QVERIFY(ConfigDir::write(LIGHT_CONFIG));
}

void ToastNotificationTest::cleanup()
{
    // topLevelWidgets() returns its list by value, so deleting a window does not disturb the loop.
    // A toast left by a test that ended early would otherwise fade during a later one, or call an
    // action whose captured counter is gone.
    for (QWidget* window : QApplication::topLevelWidgets())
        if (qobject_cast<gui::ToastNotification*>(window))
            delete window;
    m_config.reset();
}

void ToastNotificationTest::shows_mail_text_as_plain_text()
{
    // Sender names and subjects come from mail: markup in them must show literally, not be rendered.
    const QString title = QStringLiteral("<b>boss@company.example</b>");
    const QString message = QStringLiteral("<img src=\"http://tracker.example/p.png\">件名 &amp; 本文");
    // Guards the test data: a QLabel left on its default automatic format would render these
    // strings as markup. With text that Qt does not take for rich text, the test would prove
    // little.
    QVERIFY(Qt::mightBeRichText(title));
    QVERIFY(Qt::mightBeRichText(message));
    auto* toast = new gui::ToastNotification(title, message);
    QCOMPARE(toast->title_label()->text(), title);
    QCOMPARE(toast->title_label()->textFormat(), Qt::PlainText);
    QCOMPARE(toast->message_label()->text(), message);
    QCOMPARE(toast->message_label()->textFormat(), Qt::PlainText);
}

void ToastNotificationTest::takes_no_focus()
{
    // The offscreen platform activates every window it shows, so what is checked is what the desktop
    // platforms read: the window was shown marked "do not activate", and nothing in it takes the focus.
    auto* toast = new gui::ToastNotification(QStringLiteral("新着メール"),
                                             QStringLiteral("1 件の新着メールがあります。"));
    // Nothing here calls show(), so the constructor must have done it.
    QVERIFY(toast->isVisible());
    QVERIFY(toast->testAttribute(Qt::WA_ShowWithoutActivating));
    // Stops the test before the next line would dereference a null handle; a widget has none until
    // its native window is created.
    QVERIFY(toast->windowHandle() != nullptr);
    QCOMPARE(toast->windowHandle()->property("_q_showWithoutActivating").toBool(), true);
    QCOMPARE(toast->close_button()->focusPolicy(), Qt::NoFocus);
    // Qt::Tool is made of several bits shared with other window types, so the masked flags are
    // compared with the full set. A non-zero test would also pass for an ordinary window.
    QCOMPARE(toast->windowFlags() & (Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
             Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
}

void ToastNotificationTest::sits_in_the_bottom_right_corner_data()
{
    QTest::addColumn<QString>("message");
    QTest::newRow("one line") << QStringLiteral("3 件の新着メールがあります。");
    QTest::newRow("long message wraps")
        << QStringLiteral("バックグラウンドで動作中です。トレイアイコンをダブルクリックで再表示できます。")
               .repeated(6);
}

void ToastNotificationTest::sits_in_the_bottom_right_corner()
{
    QFETCH(QString, message);
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // Serves as the yardstick for the height comparison at the end. It stays open while the second
    // toast is made, so the position checks also show that the second one takes the same corner.
    auto* short_toast = new gui::ToastNotification(QStringLiteral("新着メール"), QStringLiteral("短い"));
    const int short_height = short_toast->height();
    auto* toast = new gui::ToastNotification(QStringLiteral("新着メール"), message);

    QCOMPARE(toast->width(), 310);
    // Adds x and width because QRect::right() is one less than that sum. With an available area
    // 800 wide starting at 0, the toast's x is 800 - 12 - 310 = 478.
    QCOMPARE(toast->x() + toast->width(), area.x() + area.width() - 12);
    QCOMPARE(toast->y() + toast->height(), area.y() + area.height() - 12);
    // The whole message is visible: the label got the height its wrapped text needs.
    QLabel* label = toast->message_label();
    QVERIFY(label->wordWrap());
    QVERIFY2(label->height() >= label->heightForWidth(label->width()),
             qPrintable(QStringLiteral("label %1 high, text needs %2")
                            .arg(label->height())
                            .arg(label->heightForWidth(label->width()))));
    // Only the wrapping row gets here: its 39 characters repeated 6 times make 234, while the
    // one-line row has 15.
    if (message.size() > 100)
        QVERIFY(toast->height() > short_height);
}

void ToastNotificationTest::takes_its_colours_when_made_data()
{
    QTest::addColumn<QByteArray>("config");
    QTest::addColumn<QString>("background");
    QTest::addColumn<QString>("outline");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("message");
    QTest::newRow("light uses font_color")
        << QByteArray(R"({"theme": "light", "font_color": "#112233", "accent_color": "#CC0000"})")
        << "#FFFFFF"
        << "#E0E0E0"
        << "#112233"
        << "#707070";
    // Same font_color as the light row, yet the title is expected in the theme's own #D4D4D4.
    QTest::newRow("dark ignores font_color")
        << QByteArray(R"({"theme": "dark", "font_color": "#112233", "accent_color": "#CC0000"})") << "#242424"
        << "#383838"
        << "#D4D4D4"
        << "#9A9A9A";
}

void ToastNotificationTest::takes_its_colours_when_made()
{
    QFETCH(QByteArray, config);
    QFETCH(QString, background);
    QFETCH(QString, outline);
    QFETCH(QString, title);
    QFETCH(QString, message);
    // The settings must be written before both the sheet is built from them and the toast is made,
    // as each takes its colours at that point.
    QVERIFY(ConfigDir::write(config));
    // As the appearance page does when the settings change: the sheet draws the toast's texts.
    qApp->setStyleSheet(shell::build_stylesheet(shell::load_appearance_settings()));
    // A failing QCOMPARE returns from the function at once; the guard still puts the default sheet
    // back, which later tests share.
    const auto restore =
        qScopeGuard([] { qApp->setStyleSheet(shell::build_stylesheet(shell::AppearanceSettings())); });
    auto* toast = new gui::ToastNotification(QStringLiteral("新着メール"),
                                             QStringLiteral("2 件の新着メールがあります。"));
    // A later change of the settings does not recolour a toast that is already shown.
    QVERIFY(ConfigDir::write(LIGHT_CONFIG));

    // The sample points below are image pixels and assume a device pixel ratio of 1. At a ratio of
    // 2, x = 13 would fall on logical 6.5.
    const QImage image = toast->grab().toImage();
    const int middle = image.height() / 2;
    QCOMPARE(pixel(image, 0, 0).alpha(), 0); // outside the rounded corner
    QCOMPARE(pixel(image, image.width() - 1, image.height() - 1).alpha(), 0);
    // In the dark row this must be #242424; a toast that followed the light settings written after
    // it was made would give #FFFFFF here.
    QCOMPARE(pixel(image, 5, middle).name().toUpper(), background);
    QCOMPARE(pixel(image, image.width() / 2, image.height() - 4).name().toUpper(), background);
    QCOMPARE(pixel(image, image.width() / 2, 0).name().toUpper(), outline);
    // Across the middle row from the left, the light case reads outline #E0E0E0 at 0, background
    // #FFFFFF at 5 and accent #CC0000 at 13.
    QCOMPARE(pixel(image, 0, middle).name().toUpper(), outline);
    QCOMPARE(pixel(image, 13, middle).name().toUpper(), QStringLiteral("#CC0000")); // accent bar
    // Text colours come from the palette, since smoothed glyph edges blend with the background and
    // make single pixels unreliable.
    QCOMPARE(text_colour(toast->title_label()), title);
    QCOMPARE(text_colour(toast->message_label()), message);
}

void ToastNotificationTest::a_click_runs_the_action_and_closes_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<int>("actions");
    QTest::newRow("message") << "message" << 1;
    QTest::newRow("title") << "title" << 1;
    QTest::newRow("margin") << "margin" << 1;
    // Closing by the button must not count as accepting the notification, so no action runs.
    QTest::newRow("close button") << "close" << 0;
}

void ToastNotificationTest::a_click_runs_the_action_and_closes()
{
    QFETCH(QString, target);
    QFETCH(int, actions);
    int ran = 0;
    auto* toast = new gui::ToastNotification(
        QStringLiteral("新着メール"), QStringLiteral("1 件の新着メールがあります。"), [&ran] { ++ran; });
    // The raw pointer must not be used once the toast may have deleted itself; this one can still
    // be asked.
    const QPointer<gui::ToastNotification> alive(toast);
    // A click sent to a label has to get through to the toast around it, while the margin case
    // hits the toast itself near its corner.
    if (target == QLatin1String("message"))
        QTest::mouseClick(toast->message_label(), Qt::LeftButton);
    else if (target == QLatin1String("title"))
        QTest::mouseClick(toast->title_label(), Qt::LeftButton);
    else if (target == QLatin1String("margin"))
        QTest::mouseClick(toast, Qt::LeftButton, {}, QPoint(4, 4));
    else
        QTest::mouseClick(toast->close_button(), Qt::LeftButton);
    // The action must have run by the time the click returns; the deletion may come later, so it
    // is polled for.
    QCOMPARE(ran, actions);
    QTRY_VERIFY(alive.isNull());

    // Without an action a click only closes.
    auto* plain = new gui::ToastNotification(QStringLiteral("ツグミポスト"),
                                             QStringLiteral("バックグラウンドで動作中です。"));
    const QPointer<gui::ToastNotification> plain_alive(plain);
    QTest::mouseClick(plain->message_label(), Qt::LeftButton);
    QTRY_VERIFY(plain_alive.isNull());
}

void ToastNotificationTest::fades_after_five_seconds_and_deletes_itself()
{
    QElapsedTimer clock;
    // Started before the toast is made, so the measured time is never shorter than the toast's own
    // age.
    clock.start();
    const QPointer<gui::ToastNotification> toast(new gui::ToastNotification(
        QStringLiteral("新着メール"), QStringLiteral("1 件の新着メールがあります。")));
    QTest::qWait(4000);
    QVERIFY(toast);
    QVERIFY(toast->isVisible());
    QCOMPARE(toast->windowOpacity(), 1.0);

    // The null check comes first because the toast may vanish between two polls, and
    // windowOpacity() would then be called through a null pointer.
    QTRY_VERIFY_WITH_TIMEOUT(toast.isNull() || toast->windowOpacity() < 1.0, 3000);
    // Coarse timers may fire up to 5 % early.
    QVERIFY2(clock.elapsed() >= 4700, qPrintable(QString::number(clock.elapsed())));
    QTRY_VERIFY_WITH_TIMEOUT(toast.isNull(), 2000);
    QVERIFY2(clock.elapsed() < 7500, qPrintable(QString::number(clock.elapsed())));
}

void ToastNotificationTest::closed_early_nothing_happens_at_fade_time()
{
    int ran = 0;
    const QPointer<gui::ToastNotification> clicked(new gui::ToastNotification(
        QStringLiteral("新着メール"), QStringLiteral("1 件の新着メールがあります。"), [&ran] { ++ran; }));
    const QPointer<gui::ToastNotification> owned(new gui::ToastNotification(
        QStringLiteral("新着メール"), QStringLiteral("2 件の新着メールがあります。")));
    // Well before the five-second fade, so both toasts are still open when they are closed by
    // hand.
    QTest::qWait(2000);
    QTest::mouseClick(clicked->message_label(), Qt::LeftButton);
    owned->close(); // the owner closes its toast early
    QTRY_VERIFY(clicked.isNull() && owned.isNull());
    // 2000 + 3600 = 5600 ms after creation at the earliest, beyond the 5000 ms mark.
    QTest::qWait(3600); // past the moment the fade would have started
    // Still 1: the click ran the action once, and neither the early closing nor the elapsed fade
    // time ran it again.
    QCOMPARE(ran, 1);
}

QTEST_MAIN(ToastNotificationTest)
#include "toast_notification_test.moc"
