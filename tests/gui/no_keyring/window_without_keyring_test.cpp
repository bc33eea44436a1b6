// The window on a desktop whose credential store does not answer: this test runs on a session bus
// without a Secret Service (see CMakeLists.txt). Everything that only shows accounts (the sidebar, the
// fetch menu, the fetch timer) lists them without their passwords, so none of it fails or asks the
// credential store on the GUI thread.
#include "gui_fixture.h"
#include "store/accounts.h"
#include "store/permissions.h"
#include "support/store_rows.h"

#include <QTest>

using namespace gui_test;

class WindowWithoutKeyringTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init() { m_data = std::make_unique<DataDir>(); }
    void cleanup() { m_data.reset(); }

    void account_listings_never_ask_for_passwords();

private:
    std::unique_ptr<DataDir> m_data;
};

void WindowWithoutKeyringTest::account_listings_never_ask_for_passwords()
{
    const qint64 first =
        test_support::insert_account(QStringLiteral("first@example.jp"), QStringLiteral("#4A90D9"), 30);
    test_support::insert_account(QStringLiteral("second@example.jp"), QStringLiteral("#4A90D9"), 10);
    store::add_whitelist(QStringLiteral("@example.test"));
    add_mail(first, QStringLiteral("1"), QStringLiteral("a@example.test"), QString(), QStringLiteral("件名"));
    // The store here really refuses to give passwords.
    QVERIFY_THROWS_EXCEPTION(std::exception, store::get_all_accounts());

    Prompts prompts;
    MainWindow w;
    FolderTreeWidget* tree = w.sidebar()->tree();
    QVERIFY(tree_row(tree, QStringLiteral("first@example.jp")) != nullptr);
    tree->setCurrentItem(tree_row(tree, QStringLiteral("first@example.jp")));
    QCOMPARE(row_count(w), 1);

    w.fetch_bar()->rebuild_fetch_menu();
    QStringList entries;
    for (QAction* action : w.fetch_bar()->fetch_menu()->actions())
        entries << action->text();
    QVERIFY2(entries.join(u'|').contains(QStringLiteral("second@example.jp")),
             qPrintable(entries.join(u'|')));

    Q_EMIT w.app_state()->accounts_changed();
    QVERIFY(w.fetch_controller()->fetch_timer()->isActive());
    QCOMPARE(w.fetch_controller()->fetch_timer()->interval(), 10 * 60000);

    QVERIFY2(prompts.shown().isEmpty(), qPrintable(prompts.lines().join(u'|')));
}

QTEST_MAIN(WindowWithoutKeyringTest)
#include "window_without_keyring_test.moc"
