// The edge of a slot: a job's failure becomes the error box, never an exception in the event loop.
#include "gui/common/guarded.h"
#include "gui_fixture.h"
#include "store/store_error.h"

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
    } cases[] = {
        {"success", [] {}, {}},
        {"store error",
         [] { throw store::StoreError(QStringLiteral("保存できません")); },
         {QStringLiteral("エラー: 保存できません")}},
        {"other error", [] { throw std::runtime_error("broken"); }, {QStringLiteral("エラー: broken")}},
    };
    for (const auto& c : cases) {
        Prompts prompts;
        QCOMPARE(gui::guarded(nullptr, c.job), c.boxes.isEmpty());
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
