#include "gui/tray/notification_sound.h"
#include "platform/sound.h"

#include <QElapsedTimer>
#include <QTest>
#include <stdexcept>

class NotificationSoundTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs after each data row too, so a lambda holding references to a finished test's locals
    // does not stay installed.
    void cleanup() { gui::set_notification_sound_backend({}); }

    void falls_back_to_the_beep_once_data();
    void falls_back_to_the_beep_once();
    void a_failing_beep_is_swallowed();
    void the_real_sound_returns_at_once_and_never_fails();
};

namespace {

enum class Play { Started, NotStarted, ThrowsError, ThrowsOther };

} // namespace

void NotificationSoundTest::falls_back_to_the_beep_once_data()
{
    QTest::addColumn<int>("play");
    QTest::addColumn<int>("beeps");
    QTest::newRow("platform sound started") << int(Play::Started) << 0;
    QTest::newRow("platform sound not started") << int(Play::NotStarted) << 1;
    QTest::newRow("platform throws an error") << int(Play::ThrowsError) << 1;
    QTest::newRow("platform throws something else") << int(Play::ThrowsOther) << 1;
}

void NotificationSoundTest::falls_back_to_the_beep_once()
{
    QFETCH(int, play);
    QFETCH(int, beeps);
    int plays = 0;
    int beeped = 0;
    gui::set_notification_sound_backend({[&plays, play]() -> bool {
                                             ++plays;
                                             switch (Play(play)) {
                                             case Play::Started:
                                                 return true;
                                             case Play::NotStarted:
                                                 return false;
                                             case Play::ThrowsError:
                                                 throw std::runtime_error("no sound server");
                                             case Play::ThrowsOther:
                                                 // An int does not derive from std::exception, so a
                                                 // handler for that type alone would let this row
                                                 // fail.
                                                 throw 42;
                                             }
                                             return false;
                                         },
                                         [&beeped] { ++beeped; }});
    gui::play_notification_sound();
    // The platform is tried once and not retried: in the "throws an error" row plays reaches 1
    // before the throw, then the beep makes beeped 1.
    QCOMPARE(plays, 1);
    QCOMPARE(beeped, beeps);
}

void NotificationSoundTest::a_failing_beep_is_swallowed()
{
    gui::set_notification_sound_backend(
        {[] { return false; }, [] { throw std::runtime_error("no display to beep on"); }});
    // Returning is the whole check, as an escaping exception would fail the test.
    gui::play_notification_sound();
}

void NotificationSoundTest::the_real_sound_returns_at_once_and_never_fails()
{
    // The test session has no sound server and no sound theme: the platform sound is not started and
    // the application beep stands in. Either way the call must come back without waiting for a sound.
    QElapsedTimer clock;
    clock.start();
    const bool started = platform::play_new_mail_sound();
    gui::play_notification_sound();
    gui::play_notification_sound(); // a second call after a failed first one tries afresh
    // One limit covers all three calls together.
    QVERIFY2(clock.elapsed() < 3000, qPrintable(QString::number(clock.elapsed())));
    // Only logged, because either answer passes.
    qInfo("platform sound started: %s", started ? "yes" : "no");
}

QTEST_MAIN(NotificationSoundTest)
#include "notification_sound_test.moc"
