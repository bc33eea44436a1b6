// A new user's first steps against the throwaway Dovecot of scripts/with-test-session: the set-up wizard
// over an empty data directory and then the window's first fetch, and permitting a pending sender into a
// folder so that the sender's next mail lands there. Both go over the plain port of 127.0.0.1 with SSL off;
// the client still upgrades with the STARTTLS that the server offers there, so the test's certificate
// authority is trusted by this test process, through Qt's default TLS configuration. The server user is
// this file's own, as its password goes into the session's keyring, which every test shares. Its mailbox
// keeps the mail of earlier test functions, so every sender and subject carries the run's id.
#include "fetch_fixture.h"
#include "gui/common/account_fields.h"
#include "gui/wizard/setup_wizard.h"
#include "gui/wizard/wizard_account_step.h"
#include "gui/wizard/wizard_list_step.h"
#include "gui_fixture.h"
#include "store/accounts.h"
#include "store/folders.h"
#include "store/permissions.h"
#include "support/keyring_probe.h"
#include "support/test_imap_server.h"
#include "support/unique_names.h"

#include <QCheckBox>
#include <QSpinBox>
#include <QSslConfiguration>
#include <QTest>
#include <algorithm>

using namespace gui_test;

namespace {

QByteArray message(const QString& from, const QString& subject)
{
    return QStringLiteral("From: %1\r\nSubject: %2\r\nDate: Mon, 1 Jan 2024 10:00:00 +0900\r\n"
                          "Content-Type: text/plain; charset=utf-8\r\n\r\n本文です\r\n")
        .arg(from, subject)
        .toUtf8();
}

// Records the window's own dialogs (a fetch error, say) instead of waiting for a user, as their titles.
class DialogLog
{
public:
    DialogLog()
        : m_script([this](QDialog& dialog) {
            m_titles.append(dialog.windowTitle());
            return int(QDialog::Accepted);
        })
    {
    }
    const QStringList& titles() const { return m_titles; }

private:
    QStringList m_titles;
    DialogScript m_script;
};

void fetch_and_wait(MainWindow& w)
{
    QTest::mouseClick(w.fetch_bar()->fetch_button(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!w.fetch_controller()->is_running(), 60000);
}

// Addresses of the pending senders that are not dismissed.
QStringList pending_addresses()
{
    QStringList out;
    for (const store::PendingSender& pending : store::get_pending_senders())
        if (pending.dismissed == 0)
            out.append(pending.sender_address);
    return out;
}

// The stored mail whose subject is exactly `subject`.
std::vector<store::MailRow> stored_with_subject(const QString& subject)
{
    std::vector<store::MailRow> out;
    for (store::MailRow& row : store::get_mails({store::FOLDER_ALL, subject, {}, {}, {}}))
        if (row.subject == subject)
            out.push_back(std::move(row));
    return out;
}

const gui::PendingPage::Row* pending_row(const gui::PendingPage& page, const QString& address)
{
    const auto found = std::find_if(page.rows().begin(), page.rows().end(),
                                    [&](const gui::PendingPage::Row& row) { return row.address == address; });
    return found == page.rows().end() ? nullptr : &*found;
}

} // namespace

class FirstUseDovecotTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init() { m_data = std::make_unique<DataDir>(); }
    void cleanup() { m_data.reset(); }

    void first_start_wizard_then_the_window_fetches();
    void permitting_a_pending_sender_routes_its_next_mail();

private:
    std::unique_ptr<DataDir> m_data;
    std::optional<test_support::TestImapServer> m_server;
};

void FirstUseDovecotTest::initTestCase()
{
    m_server = test_support::test_imap_server();
    if (m_server)
        m_server->trust_ca_for_this_process();
}

void FirstUseDovecotTest::first_start_wizard_then_the_window_fetches()
{
    if (!m_server)
        QSKIP("no test IMAP server (TSUGUMI_TEST_IMAP_* unset)");
    const test_support::TestImapServer& server = *m_server;
    if (server.user6.isEmpty())
        QSKIP("the test IMAP server has no first-use test user");
    const QString run = test_support::new_run_id();
    const QString friend_address = QStringLiteral("friend-%1@corp.example").arg(run);
    const QString stranger_address = QStringLiteral("stranger-%1@else.example").arg(run);
    const QString welcome = QStringLiteral("ようこそ %1").arg(run);
    server.deliver(server.user6, message(QStringLiteral("友人 <%1>").arg(friend_address), welcome));
    server.deliver(server.user6, message(stranger_address, QStringLiteral("広告 %1").arg(run)));
    const QString folder = QStringLiteral("仕事 %1").arg(run);

    Prompts prompts;
    SoundCounter sound;
    DialogLog dialogs;
    gui::SetupWizard wizard;
    wizard.show();
    wizard.next_button()->click(); // welcome → accounts
    gui::WizardAccountStep* account = wizard.account_step();
    account->fields()->preset_box()->setCurrentText(QStringLiteral("手動で設定"));
    account->fields()->email_edit()->setText(server.user6);
    account->fields()->password_edit()->setText(server.password6);
    account->fields()->host_edit()->setText(server.host);
    account->fields()->port_spin()->setValue(server.plain_port);
    account->fields()->ssl_check()->setChecked(false);
    account->fields()->test_button()->click();
    QTRY_COMPARE_WITH_TIMEOUT(account->fields()->result_label()->text(), QStringLiteral("✅ 接続成功！"),
                              30000);
    account->add_button()->click();
    QCOMPARE(account->pending().size(), std::size_t(1));
    wizard.next_button()->click(); // → folders
    wizard.folder_step()->input()->setText(folder);
    wizard.folder_step()->add_button()->click();
    wizard.next_button()->click(); // → senders
    wizard.sender_step()->input()->setText(friend_address);
    wizard.sender_step()->add_button()->click();
    wizard.next_button()->click(); // saves everything
    QCOMPARE(wizard.step(), gui::SetupWizard::Step::Done);
    QCOMPARE(wizard.saved_accounts(), QStringList{server.user6});
    wizard.next_button()->click(); // "アプリを開始する"
    QCOMPARE(wizard.result(), int(QDialog::Accepted));
    QCOMPARE(prompts.lines(), QStringList());
    QCOMPARE(dialogs.titles(), QStringList());

    const std::vector<store::Account> accounts = store::get_all_accounts();
    QCOMPARE(accounts.size(), std::size_t(1));
    QCOMPARE(accounts[0].email, server.user6);
    QCOMPARE(accounts[0].imap_host, server.host);
    QCOMPARE(accounts[0].imap_port, int(server.plain_port));
    QCOMPARE(accounts[0].use_ssl, 0);
    QCOMPARE(test_support::keyring_lookup(server.user6), std::optional<QString>(server.password6));
    QStringList roots;
    for (const store::Folder& root : store::get_root_folders())
        roots.append(root.name);
    QCOMPARE(roots, QStringList{folder});

    MainWindow w;
    fetch_and_wait(w);
    QCOMPARE(prompts.lines(), QStringList());
    QCOMPARE(dialogs.titles(), QStringList());
    const std::vector<store::MailRow>& listed = w.mail_page()->list_column()->model()->rows();
    QCOMPARE(listed.size(), std::size_t(1)); // only the permitted sender's mail, of all in the mailbox
    QCOMPARE(listed[0].sender_address, friend_address);
    QCOMPARE(listed[0].subject, std::optional<QString>(welcome));
    QVERIFY(row_text(w, 0).contains(welcome));
    const std::vector<store::MailRow> stored = stored_with_subject(welcome);
    QCOMPARE(stored.size(), std::size_t(1));
    QCOMPARE(stored[0].account_id, accounts[0].id);
    QCOMPARE(stored[0].folder_id, std::optional<qint64>()); // permitted, but not assigned to a folder
    QCOMPARE(store::get_mails({store::FOLDER_ALL, run, {}, {}, {}}).size(),
             std::size_t(1)); // the stranger's is not stored

    QVERIFY(pending_addresses().contains(stranger_address));
    QVERIFY(!pending_addresses().contains(friend_address));
    QCOMPARE(w.sidebar()->pending_button()->text(),
             QStringLiteral("許可待ちの差出人  (%1)").arg(store::get_pending_count()));
}

void FirstUseDovecotTest::permitting_a_pending_sender_routes_its_next_mail()
{
    if (!m_server)
        QSKIP("no test IMAP server (TSUGUMI_TEST_IMAP_* unset)");
    const test_support::TestImapServer& server = *m_server;
    if (server.user6.isEmpty())
        QSKIP("the test IMAP server has no first-use test user");
    const QString run = test_support::new_run_id();
    const QString known = QStringLiteral("known-%1@corp.example").arg(run);
    const QString shop = QStringLiteral("shop-%1@shop.example").arg(run);
    server.deliver(server.user6, message(known, QStringLiteral("定例 %1").arg(run)));
    server.deliver(server.user6,
                   message(QStringLiteral("ショップ <%1>").arg(shop), QStringLiteral("初回 %1").arg(run)));
    const qint64 account_id =
        store::save_account(server.user6, server.password6, server.host, server.plain_port, false);
    store::add_whitelist(known);
    const qint64 orders = store::create_folder(QStringLiteral("注文 %1").arg(run));
    store::create_folder(QStringLiteral("ほか %1").arg(run));

    Prompts prompts;
    SoundCounter sound;
    DialogLog dialogs;
    MainWindow w;
    fetch_and_wait(w);
    QCOMPARE(stored_with_subject(QStringLiteral("定例 %1").arg(run)).size(), std::size_t(1));
    QVERIFY(pending_addresses().contains(shop));

    // The user opens the pending page from the sidebar and permits the shop into the orders folder.
    QTest::mouseClick(w.sidebar()->pending_button(), Qt::LeftButton);
    gui::PendingPage* page = MainWindowProbe::pending_page(w);
    QCOMPARE(MainWindowProbe::stack(w)->currentWidget(), page);
    const gui::PendingPage::Row* row = pending_row(*page, shop);
    QVERIFY(row != nullptr);
    row->folder->setCurrentIndex(row->folder->findData(orders));
    QCOMPARE(row->folder->currentData().toLongLong(), orders);
    QTest::mouseClick(row->permit, Qt::LeftButton);
    QCOMPARE(prompts.lines(), QStringList());
    QCOMPARE(dialogs.titles(), QStringList());
    QVERIFY(pending_row(*page, shop) == nullptr);
    QVERIFY(!pending_addresses().contains(shop));

    const QString next = QStringLiteral("二回目 %1").arg(run);
    server.deliver(server.user6, message(QStringLiteral("ショップ <%1>").arg(shop), next));
    fetch_and_wait(w);
    QCOMPARE(prompts.lines(), QStringList());
    QCOMPARE(dialogs.titles(), QStringList());
    const std::vector<store::MailRow> stored = stored_with_subject(next);
    QCOMPARE(stored.size(), std::size_t(1));
    QCOMPARE(stored[0].account_id, account_id);
    QCOMPARE(stored[0].sender_address, shop);
    QCOMPARE(stored[0].folder_id, std::optional<qint64>(orders));
    QCOMPARE(store::get_mails({orders, next, {}, {}, {}}).size(), std::size_t(1));

    // The fetch brought the permitted sender back to no pending list: neither the store's nor the page's
    // once it is shown again.
    QVERIFY(!pending_addresses().contains(shop));
    QTest::mouseClick(w.sidebar()->pending_button(), Qt::LeftButton);
    QVERIFY(pending_row(*page, shop) == nullptr);
}

QTEST_MAIN(FirstUseDovecotTest)
#include "first_use_dovecot_test.moc"
