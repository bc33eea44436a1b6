// The edge of a slot: a job's failure becomes the error box, never an exception in the event loop.
#include "gui/common/guarded.h"
#include "gui_fixture.h"
#include "store/store_error.h"
#include "support/log_capture.h"

#include <QTest>
#include <memory>
#include <stdexcept>

using namespace gui_test;

class GuardedTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void a_failure_is_shown_and_reported();
};

void GuardedTest::a_failure_is_shown_and_reported()
{
    const struct
    {
        const char* name;
        std::function<void()> job;
        QStringList boxes;
        QString logged; // the line the log gets; empty: none
    } cases[] = {
        {"success", [] {}, {}, {}},
        {"store error",
         [] { throw store::StoreError(QStringLiteral("保存できません")); },
         {QStringLiteral("エラー: 保存できません")},
         QStringLiteral("保存できません")},
        // SQLite's English text is for the log, not the box.
        {"store error with sqlite's text",
         [] {
             throw store::StoreError(QStringLiteral("ディスクの空き容量が不足しています"), 13,
                                     QStringLiteral("database or disk is full"));
         },
         {QStringLiteral("エラー: ディスクの空き容量が不足しています")},
         QStringLiteral("ディスクの空き容量が不足しています（SQLite: database or disk is full）")},
        {"other error",
         [] { throw std::runtime_error("broken"); },
         {QStringLiteral("エラー: broken")},
         QStringLiteral("broken")},
    };
    for (const auto& c : cases) {
        Prompts prompts;
        {
            const test_support::LogCapture log("main_window");
            QCOMPARE(gui::guarded(nullptr, c.job), c.boxes.isEmpty());
            QCOMPARE(log.all().contains(c.logged), !c.logged.isEmpty());
        }
        QCOMPARE(prompts.lines(), c.boxes);

        // With a result: the value, or empty after the box.
        const std::optional<int> result = gui::guarded(nullptr, [&] {
            c.job();
            return 7;
        });
        QCOMPARE(result, c.boxes.isEmpty() ? std::optional<int>(7) : std::nullopt);
    }
}

QTEST_MAIN(GuardedTest)
#include "guarded_test.moc"
