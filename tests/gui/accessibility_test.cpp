// The window as a screen reader meets it: every interactive control has a name, the date boxes are named
// by their labels, unread state and counts reach the accessible texts, and the navigation and fetch
// buttons work through their accessible actions.
#include "gui_fixture.h"
#include "store/folders.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QComboBox>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

using namespace gui_test;

class AccessibilityTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls init before and cleanup after each test function, so each starts with its own
    // data directory. The windows are locals of the tests and are gone before the directory is
    // released.
    void init() { m_data = std::make_unique<DataDir>(); }
    void cleanup() { m_data.reset(); }

    void every_interactive_control_has_a_name();
    void date_boxes_are_named_by_their_labels();
    void unread_state_and_counts_reach_the_accessible_texts();
    void navigation_buttons_switch_pages_through_their_toggle_action();
    void fetch_button_presses_through_its_accessible_action();

private:
    std::unique_ptr<DataDir> m_data;
};

void AccessibilityTest::every_interactive_control_has_a_name()
{
    // The account, folder and mail are stored before the window is built, so that it has them when
    // it loads; row 0 below is this mail.
    const qint64 account = add_account(QStringLiteral("me@example.jp"));
    store::create_folder(QStringLiteral("仕事"));
    add_mail(account, QStringLiteral("1"), QStringLiteral("a@x.example"), QString(), QStringLiteral("件名"));
    MainWindow w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // With a mail open, so that the pane's controls are there as well.
    select_row(w, 0);
    // The helper returns the controls that lack a name, so the expected result is an empty list.
    QCOMPARE(unnamed_controls(&w), QStringList());
}

void AccessibilityTest::date_boxes_are_named_by_their_labels()
{
    // The window is never shown here: names and relations can be asked of the widgets without it
    // being on screen.
    MainWindow w;
    gui::MailListColumn* view = w.mail_page()->list_column();
    const auto name = [](QWidget* widget) {
        // Qt keeps and owns the interface returned here, so it must not be deleted.
        return QAccessible::queryAccessibleInterface(widget)->text(QAccessible::Name);
    };
    // On Linux a combo box is announced by its current entry ("すべて" for both) and named by the label
    // that points at it; elsewhere by its accessible name.
    const std::pair<QComboBox*, QString> boxes[] = {{view->year_combo(), QStringLiteral("年:")},
                                                    {view->month_combo(), QStringLiteral("月:")}};
    for (const auto& [box, label] : boxes) {
        // Each relation is a pair of the related object's interface and the kind of relation;
        // asking for Label leaves out the other kinds.
        const auto labelled_by = QAccessible::queryAccessibleInterface(box)->relations(QAccessible::Label);
        QCOMPARE(labelled_by.size(), 1);
        QCOMPARE(labelled_by.first().first->text(QAccessible::Name), label);
        // The accessible name is the label without its colon: "年:" is chopped by one character to
        // "年".
        QCOMPARE(box->accessibleName(), label.chopped(1));
    }
    QCOMPARE(name(view->search_edit()), QStringLiteral("メールを検索"));
    QCOMPARE(name(view->list()), QStringLiteral("メール一覧"));
    QCOMPARE(name(w.sidebar()->tree()), QStringLiteral("フォルダ一覧"));
    QCOMPARE(name(w.mail_page()->reading_pane()->body_view()), QStringLiteral("本文"));
    QCOMPARE(name(w.mail_page()->reading_pane()->attachment_list()), QStringLiteral("添付ファイル一覧"));
    // The clear button is named for what it does, not by its "✕".
    QPushButton* clear = nullptr;
    // The button is found by its visible text, so changing that text makes the search fail; the
    // check after the loop stops the test before a null pointer is used.
    for (QPushButton* button : view->findChildren<QPushButton*>())
        if (button->text() == QStringLiteral("✕"))
            clear = button;
    QVERIFY(clear != nullptr);
    QCOMPARE(name(clear), QStringLiteral("年月フィルタをクリア"));
}

void AccessibilityTest::unread_state_and_counts_reach_the_accessible_texts()
{
    const qint64 account = add_account(QStringLiteral("me@example.jp"));
    add_mail(account, QStringLiteral("1"), QStringLiteral("a@x.example"), QString(),
             QStringLiteral("未読の"));
    // The last argument makes this mail the read one. The check below depends on row order: the
    // unread mail first, then this one of 2024-05-09.
    add_mail(account, QStringLiteral("2"), QStringLiteral("a@x.example"), QString(), QStringLiteral("既読の"),
             QStringLiteral("2024-05-09T09:30:00+09:00"), QStringLiteral("b"), true);
    MainWindow w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(w.mail_page()->list_column()->list());
    QVERIFY(list != nullptr);
    QStringList descriptions;
    for (int i = 0; i < list->childCount(); ++i)
        descriptions.append(list->child(i)->text(QAccessible::Description));
    QCOMPARE(descriptions, (QStringList{QStringLiteral("未読"), QStringLiteral("既読")}));

    QAccessibleInterface* tree = QAccessible::queryAccessibleInterface(w.sidebar()->tree());
    QStringList summaries;
    // Children without a description are skipped; the others are joined as name=description, so
    // that a count is tied to its folder.
    for (int i = 0; i < tree->childCount(); ++i) {
        const QString description = tree->child(i)->text(QAccessible::Description);
        if (!description.isEmpty())
            summaries.append(tree->child(i)->text(QAccessible::Name) + QLatin1Char('=') + description);
    }
    // Looks for one entry instead of comparing the whole list, so further folders in the tree do
    // not matter. One of the two mails is unread, hence 1 of 2; on failure all the summaries are
    // printed.
    QVERIFY2(summaries.contains(QStringLiteral("📥 すべて=未読 1 件 / 合計 2 件")),
             qPrintable(summaries.join('|')));
}

void AccessibilityTest::navigation_buttons_switch_pages_through_their_toggle_action()
{
    MainWindow w;
    // Rules stands at both ends so that going back to a page already visited is covered.
    // Neighbouring entries differ, so no step toggles the button that the step before has just
    // checked.
    for (gui::Page page : {gui::Page::Rules, gui::Page::Accounts, gui::Page::Appearance, gui::Page::Rules}) {
        QAccessibleInterface* button = QAccessible::queryAccessibleInterface(w.sidebar()->nav_button(page));
        QVERIFY(button->actionInterface() != nullptr);
        button->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
        // The page and the button are checked separately, as the stack could switch while the
        // button stays unchecked, or the other way round.
        QCOMPARE(MainWindowProbe::stack(w)->currentWidget(), MainWindowProbe::page(w, page));
        QVERIFY(w.sidebar()->nav_button(page)->isChecked());
    }
}

void AccessibilityTest::fetch_button_presses_through_its_accessible_action()
{
    MainWindow w;
    Prompts prompts; // no account: the fetch answers with its notice
    QAccessibleInterface* button = QAccessible::queryAccessibleInterface(w.fetch_bar()->fetch_button());
    QVERIFY(button->actionInterface() != nullptr);
    // Checked first because an action the button does not offer would have no effect, and the test
    // would then only time out waiting for the notice.
    QVERIFY(button->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
    button->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    // Runs the event loop until the notice has been recorded, so it may come after doAction has
    // returned.
    QTRY_COMPARE(prompts.lines(),
                 QStringList{QStringLiteral(
                     "アカウント未設定: 設定 > アカウント管理からIMAPアカウントを登録してください。")});
}

// Creates the QApplication and runs the private slots. The moc output is included below because
// the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(AccessibilityTest)
#include "accessibility_test.moc"
