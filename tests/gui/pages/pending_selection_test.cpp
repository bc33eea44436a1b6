// Several pending rows at once: the rows' check boxes, Shift ranges and すべて選択, the selection bar's
// permit into one folder and its dismissal, the choice kept through a refresh, and the offer to take
// each change back.
#include "gui/app_state.h"
#include "gui/pages/dismissed_senders_section.h"
#include "gui/pages/pending_page.h"
#include "gui/pages/pending_selection_bar.h"
#include "gui_fixture.h"
#include "store/folders.h"
#include "store/permissions.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <functional>

using namespace gui_test;

namespace {

void report(qint64 account, const QString& address, int minute = 0)
{
    store::upsert_pending_sender(
        account, address, std::nullopt, QStringLiteral("件名"),
        QStringLiteral("2024-05-10T09:%1:00+09:00").arg(minute, 2, 10, QLatin1Char('0')));
}

QStringList listed(const gui::PendingPage& page)
{
    QStringList out;
    for (const gui::PendingPage::Row& row : page.rows())
        out.append(row.address);
    return out;
}

QStringList checked(const gui::PendingPage& page)
{
    QStringList out;
    for (const gui::PendingPage::Row& row : page.rows()) {
        if (row.select->isChecked())
            out.append(row.address);
    }
    return out;
}

// Each whitelist entry, with " → folder" when it has one.
QStringList whitelist()
{
    QStringList out;
    for (const store::WhitelistEntry& entry : store::get_all_whitelist()) {
        const std::optional<store::Folder> folder =
            entry.folder_id ? store::get_folder(*entry.folder_id) : std::nullopt;
        out.append(folder ? entry.address + QStringLiteral(" → ") + folder->name : entry.address);
    }
    return out;
}

void click_check(const gui::PendingPage& page, const QString& address,
                 Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    // Rows that a refresh added to the shown page are shown and placed by posted events; a click needs
    // them on the screen.
    QCoreApplication::processEvents();
    for (const gui::PendingPage::Row& row : page.rows()) {
        if (row.address == address) {
            QTest::mouseClick(row.select, Qt::LeftButton, modifiers);
            return;
        }
    }
    QFAIL(qPrintable(address + QStringLiteral(" not listed")));
}

// The texts the page offered to take back, and the last undo it offered.
struct Offers
{
    explicit Offers(gui::PendingPage& page)
    {
        QObject::connect(&page, &gui::PendingPage::undo_offered,
                         [this](const QString& text, const std::function<void()>& undo) {
                             texts.append(text);
                             last = undo;
                         });
    }
    QStringList texts;
    std::function<void()> last;
};

} // namespace

class PendingSelectionTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        m_data = std::make_unique<DataDir>();
        m_account = add_account(QStringLiteral("me@example.jp"));
        // Listed newest first: c, b, a.
        report(m_account, QStringLiteral("a@shop.example"), 1);
        report(m_account, QStringLiteral("b@news.example"), 2);
        report(m_account, QStringLiteral("c@other.example"), 3);
        m_folder = store::create_folder(QStringLiteral("仕事"));
    }
    void cleanup() { m_data.reset(); }

    void checked_rows_are_permitted_into_one_folder_or_dismissed();
    void shift_click_checks_a_range_and_select_all_toggles_every_row();
    void rows_are_checked_from_the_keyboard();
    void checked_rows_stay_checked_through_a_refresh();
    void a_folder_deleted_meanwhile_permits_nobody();
    void undo_takes_back_exactly_the_last_change();

private:
    std::unique_ptr<DataDir> m_data;
    qint64 m_account = 0;
    qint64 m_folder = 0;
};

void PendingSelectionTest::checked_rows_are_permitted_into_one_folder_or_dismissed()
{
    struct Case
    {
        const char* name;
        QStringList check;
        bool permit; // else dismiss
        bool into_folder;
        QStringList left;
        QStringList whitelist;
        QStringList dismissed;
        QString offer;
        QString notice; // empty: none shown
    };
    const QString arrives = QStringLiteral("過去90日分のメールは次回の受信で届きます。");
    const std::vector<Case> cases = {
        {"two permitted into a folder",
         {QStringLiteral("a@shop.example"), QStringLiteral("c@other.example")},
         true,
         true,
         {QStringLiteral("b@news.example")},
         {QStringLiteral("a@shop.example → 仕事"), QStringLiteral("c@other.example → 仕事")},
         {},
         QStringLiteral("2 件の差出人を許可しました"),
         QStringLiteral("2 件の差出人を許可しました。これらの差出人の") + arrives},
        {"one permitted without a folder",
         {QStringLiteral("b@news.example")},
         true,
         false,
         {QStringLiteral("c@other.example"), QStringLiteral("a@shop.example")},
         {QStringLiteral("b@news.example")},
         {},
         QStringLiteral("b@news.example を許可しました"),
         QStringLiteral("b@news.example を許可しました。この差出人の") + arrives},
        {"two dismissed",
         {QStringLiteral("c@other.example"), QStringLiteral("b@news.example")},
         false,
         true, // the folder means nothing to a dismissal
         {QStringLiteral("a@shop.example")},
         {},
         {QStringLiteral("c@other.example"), QStringLiteral("b@news.example")},
         QStringLiteral("2 件の差出人を今後表示しないことにしました"),
         QString()},
    };
    for (const Case& c : cases) {
        cleanup();
        init();
        gui::AppState state;
        gui::PendingPage page(state);
        page.show();
        Offers offers(page);
        gui::PendingSelectionBar* bar = page.selection_bar();
        QVERIFY2(!bar->permit_button()->isEnabled() && !bar->dismiss_button()->isEnabled(), c.name);
        for (const QString& address : c.check)
            click_check(page, address);
        QCOMPARE(bar->count_label()->text(), QStringLiteral("%1 件を選択中").arg(c.check.size()));
        if (c.into_folder)
            bar->folder_box()->setCurrentIndex(bar->folder_box()->findData(m_folder));
        QSignalSpy changed(&state, &gui::AppState::pending_changed);
        QTest::mouseClick(c.permit ? bar->permit_button() : bar->dismiss_button(), Qt::LeftButton);

        QCOMPARE(listed(page), c.left);
        QCOMPARE(whitelist(), c.whitelist);
        QStringList dismissed;
        for (const gui::DismissedSendersSection::Row& row : page.dismissed_section()->rows())
            dismissed.append(row.address);
        QCOMPARE(dismissed, c.dismissed);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(offers.texts, QStringList{c.offer});
        QCOMPARE(checked(page), QStringList());
        QCOMPARE(bar->count_label()->text(), QStringLiteral("0 件を選択中"));
        QCOMPARE(page.notice()->isVisible(), !c.notice.isEmpty());
        if (!c.notice.isEmpty())
            QCOMPARE(page.notice_label()->text(), c.notice);
    }
}

void PendingSelectionTest::shift_click_checks_a_range_and_select_all_toggles_every_row()
{
    report(m_account, QStringLiteral("d@late.example"), 4);
    gui::AppState state;
    gui::PendingPage page(state);
    page.show();
    gui::PendingSelectionBar* bar = page.selection_bar();
    QCOMPARE(listed(page),
             (QStringList{"d@late.example", "c@other.example", "b@news.example", "a@shop.example"}));

    click_check(page, QStringLiteral("d@late.example"));
    click_check(page, QStringLiteral("b@news.example"), Qt::ShiftModifier);
    QCOMPARE(checked(page), (QStringList{"d@late.example", "c@other.example", "b@news.example"}));
    QCOMPARE(bar->count_label()->text(), QStringLiteral("3 件を選択中"));
    // Clearing with Shift clears the range from the row clicked before.
    click_check(page, QStringLiteral("c@other.example"), Qt::ShiftModifier);
    QCOMPARE(checked(page), QStringList{"d@late.example"});
    // Without Shift a click changes its own row only.
    click_check(page, QStringLiteral("a@shop.example"));
    QCOMPARE(checked(page), (QStringList{"d@late.example", "a@shop.example"}));
    QVERIFY(!bar->all_box()->isChecked());

    QTest::mouseClick(bar->all_box(), Qt::LeftButton);
    QCOMPARE(checked(page), listed(page));
    QCOMPARE(bar->count_label()->text(), QStringLiteral("4 件を選択中"));
    QTest::mouseClick(bar->all_box(), Qt::LeftButton);
    QCOMPARE(checked(page), QStringList());
    QVERIFY(!bar->permit_button()->isEnabled());
    QVERIFY(!bar->dismiss_button()->isEnabled());
    // Checking every row by hand shows as すべて選択.
    for (const QString& address : listed(page))
        click_check(page, address);
    QVERIFY(bar->all_box()->isChecked());
}

// Space checks the focused row, Shift+Space the rows from the one checked before; Tab leads from a
// row's check box on to that row's controls.
void PendingSelectionTest::rows_are_checked_from_the_keyboard()
{
    gui::AppState state;
    gui::PendingPage page(state);
    page.show();
    QVERIFY(QTest::qWaitForWindowActive(&page));
    const std::vector<gui::PendingPage::Row>& rows = page.rows();
    rows[0].select->setFocus(Qt::TabFocusReason);
    QTest::keyClick(rows[0].select, Qt::Key_Space);
    rows[2].select->setFocus(Qt::TabFocusReason);
    QTest::keyClick(rows[2].select, Qt::Key_Space, Qt::ShiftModifier);
    QCOMPARE(checked(page), listed(page));
    rows[0].select->setFocus(Qt::TabFocusReason);
    QTest::keyClick(rows[0].select, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), rows[0].folder);
}

void PendingSelectionTest::checked_rows_stay_checked_through_a_refresh()
{
    gui::AppState state;
    gui::PendingPage page(state);
    page.show();
    click_check(page, QStringLiteral("a@shop.example"));
    click_check(page, QStringLiteral("b@news.example"));
    report(m_account, QStringLiteral("new@late.example"), 9); // a fetch meanwhile
    page.refresh();
    QCOMPARE(checked(page), (QStringList{"b@news.example", "a@shop.example"}));

    // A row's own permit takes that row; the others stay checked.
    for (const gui::PendingPage::Row& row : page.rows()) {
        if (row.address == QStringLiteral("a@shop.example")) {
            row.permit->click();
            break;
        }
    }
    QCOMPARE(checked(page), QStringList{"b@news.example"});
    QCOMPARE(page.selection_bar()->count_label()->text(), QStringLiteral("1 件を選択中"));

    // With nobody pending the bar goes.
    store::add_whitelist(QStringLiteral("@news.example"));
    store::add_whitelist(QStringLiteral("@other.example"));
    store::add_whitelist(QStringLiteral("@late.example"));
    page.refresh();
    QVERIFY(page.rows().empty());
    QVERIFY(page.selection_bar()->isHidden());
}

void PendingSelectionTest::a_folder_deleted_meanwhile_permits_nobody()
{
    gui::AppState state;
    gui::PendingPage page(state);
    page.show();
    Offers offers(page);
    click_check(page, QStringLiteral("a@shop.example"));
    gui::PendingSelectionBar* bar = page.selection_bar();
    bar->folder_box()->setCurrentIndex(bar->folder_box()->findData(m_folder));
    store::delete_folder(m_folder); // the sidebar beside the page did it

    QSignalSpy changed(&state, &gui::AppState::pending_changed);
    QTest::mouseClick(bar->permit_button(), Qt::LeftButton);
    QVERIFY(store::get_all_whitelist().empty());
    QCOMPARE(listed(page).size(), qsizetype(3));
    QCOMPARE(changed.count(), 0);
    QVERIFY(offers.texts.isEmpty());
    QCOMPARE(bar->folder_box()->count(), 1); // the refreshed choices no longer offer it
}

// The undo the page offers restores the rows as they were before the change, a dismissed record of the
// same sender under another account included, and announces both kinds of change.
void PendingSelectionTest::undo_takes_back_exactly_the_last_change()
{
    const qint64 second = add_account(QStringLiteral("second@example.jp"));
    report(second, QStringLiteral("a@shop.example"), 5);
    store::dismiss_pending_sender(store::get_pending_senders().at(0).id);
    gui::AppState state;
    gui::PendingPage page(state);
    page.show();
    Offers offers(page);
    const QStringList before = listed(page);

    click_check(page, QStringLiteral("a@shop.example"));
    click_check(page, QStringLiteral("b@news.example"));
    page.selection_bar()->folder_box()->setCurrentIndex(
        page.selection_bar()->folder_box()->findData(m_folder));
    QTest::mouseClick(page.selection_bar()->permit_button(), Qt::LeftButton);
    QCOMPARE(store::get_dismissed_senders().size(), std::size_t(0)); // the permit took it too
    QVERIFY(page.notice()->isVisible());

    QSignalSpy pending(&state, &gui::AppState::pending_changed);
    QSignalSpy folders(&state, &gui::AppState::folders_changed);
    offers.last();
    QCOMPARE(listed(page), before);
    QCOMPARE(whitelist(), QStringList());
    QCOMPARE(store::get_dismissed_senders().size(), std::size_t(1));
    QCOMPARE(page.dismissed_section()->rows().at(0).address, QStringLiteral("a@shop.example"));
    QCOMPARE(pending.count(), 1);
    QCOMPARE(folders.count(), 1);
    QVERIFY(page.notice()->isHidden()); // what it said was permitted is not

    // A dismissal is taken back the same way.
    click_check(page, QStringLiteral("c@other.example"));
    QTest::mouseClick(page.selection_bar()->dismiss_button(), Qt::LeftButton);
    QCOMPARE(listed(page).size(), before.size() - 1);
    offers.last();
    QCOMPARE(listed(page), before);
    QCOMPARE(offers.texts,
             (QStringList{"2 件の差出人を許可しました", "c@other.example を今後表示しないことにしました"}));
}

QTEST_MAIN(PendingSelectionTest)
#include "pending_selection_test.moc"
