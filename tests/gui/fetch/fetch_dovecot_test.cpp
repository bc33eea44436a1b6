// A real fetch from the window against the throwaway Dovecot of scripts/with-test-session: the fetch
// button, the real worker over TLS, and everything the window shows and records afterwards. The test's
// certificate authority is trusted by this test process only, through Qt's default TLS configuration.
#include "fetch_fixture.h"
#include "gui/tray/toast_notification.h"
#include "gui_fixture.h"
#include "shell/appearance.h"
#include "shell/paths.h"
#include "store/accounts.h"
#include "store/folders.h"
#include "store/permissions.h"
#include "store/schema.h"
#include "support/test_imap_server.h"
#include "support/unique_names.h"

#include <QLabel>
#include <QSslConfiguration>
#include <QStatusBar>
#include <QTest>

using namespace gui_test;

class FetchDovecotTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init() { m_data = std::make_unique<DataDir>(); }
    void cleanup() { m_data.reset(); }

    void fetch_button_stores_permitted_mail_and_updates_the_window();
    void a_refused_login_reaches_the_log_and_the_dialog_unless_suppressed();

private:
    std::unique_ptr<DataDir> m_data;
    std::optional<test_support::TestImapServer> m_server;
};

void FetchDovecotTest::initTestCase()
{
    m_server = test_support::test_imap_server();
    if (m_server)
        m_server->trust_ca_for_this_process();
}

void FetchDovecotTest::fetch_button_stores_permitted_mail_and_updates_the_window()
{
    if (!m_server)
        QSKIP("no test IMAP server (TSUGUMI_TEST_IMAP_* unset)");
    const test_support::TestImapServer& server = *m_server;
    const QString run = test_support::new_run_id();
    const auto mail = [&](const QString& from, const QString& subject) {
        return QStringLiteral("From: %1\r\nSubject: %2 %3\r\nDate: Mon, 1 Jan 2024 10:00:00 +0900\r\n"
                              "Content-Type: text/plain; charset=utf-8\r\n\r\n本文 %3\r\n")
            .arg(from, subject, run)
            .toUtf8();
    };
    server.deliver(server.user,
                   mail(QStringLiteral("上司 <boss-%1@corp.example>").arg(run), QStringLiteral("会議")));
    server.deliver(server.user,
                   mail(QStringLiteral("boss-%1@corp.example").arg(run), QStringLiteral("報告")));
    server.deliver(server.user,
                   mail(QStringLiteral("stranger-%1@else.example").arg(run), QStringLiteral("広告")));
    server.deliver(server.user, mail(QStringLiteral("bot-%1@corp.example").arg(run), QStringLiteral("通知")));
    const QByteArray before = server.mailbox_state_of_subject(server.user, run);

    store::save_account(server.user, server.password, server.host, server.tls_port, true);
    store::add_whitelist(QStringLiteral("boss-%1@corp.example").arg(run));
    // The bot's mail goes to a muted folder: stored and listed, but neither counted for the toast nor
    // sounded.
    const qint64 quiet = store::create_folder(QStringLiteral("通知"));
    store::set_folder_muted(quiet, true);
    store::add_sender_to_folder(QStringLiteral("bot-%1@corp.example").arg(run), QString(), quiet);
    MainWindow w;
    SoundCounter sound;
    QTest::mouseClick(w.fetch_bar()->fetch_button(), Qt::LeftButton);
    QVERIFY(!w.fetch_bar()->progress_panel()->isHidden());
    QTRY_VERIFY_WITH_TIMEOUT(!w.fetch_controller()->is_running(), 60000);

    QCOMPARE(store::get_setting(QStringLiteral("last_fetch_ok")),
             std::optional<QString>(QStringLiteral("1")));
    QCOMPARE(store::get_setting(QStringLiteral("last_fetch_count")),
             std::optional<QString>(QStringLiteral("3")));
    QVERIFY(store::get_setting(QStringLiteral("last_fetch_at")));
    QVERIFY(w.fetch_bar()->progress_panel()->isHidden());
    QVERIFY(w.fetch_bar()->fetch_button()->isEnabled());
    QCOMPARE(row_count(w), 3);
    QCOMPARE(w.status_summary()->text(), QStringLiteral("未読 2 件 / 全 3 件"));
    QVERIFY(w.fetch_bar()->status_pill()->text().startsWith(QStringLiteral("●  受信できています")));
    QVERIFY(w.fetch_bar()->status_pill()->text().endsWith(QStringLiteral("取得 3件")));
    QCOMPARE(sound.played(), 1);
    auto* toast = qobject_cast<gui::ToastNotification*>(w.tray()->toast());
    QVERIFY(toast != nullptr);
    QCOMPARE(toast->message_label()->text(), QStringLiteral("2 件の新着メールがあります。"));
    toast->close();
    QVERIFY(w.mail_page()->list_column()->year_combo()->findText(QStringLiteral("2024"),
                                                                 Qt::MatchStartsWith) >= 0);
    QTreeWidgetItem* all = tree_row(w.sidebar()->tree(), QStringLiteral("📥 すべて"));
    QVERIFY(all != nullptr);
    QCOMPARE(all->text(1), QStringLiteral("2")); // unread outside muted folders
    // Every other sender in the mailbox, the stranger included, waits for a decision.
    QVERIFY(w.sidebar()->pending_button()->text().startsWith(QStringLiteral("許可待ちの差出人  (")));
    // Read-only: this run's messages on the server are as they were (other tests use the mailbox too).
    QCOMPARE(server.mailbox_state_of_subject(server.user, run), before);

    // A second fetch finds nothing new.
    QTest::mouseClick(w.fetch_bar()->fetch_button(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!w.fetch_controller()->is_running(), 60000);
    QCOMPARE(store::get_setting(QStringLiteral("last_fetch_count")),
             std::optional<QString>(QStringLiteral("0")));
    QCOMPARE(row_count(w), 3);
    QCOMPARE(sound.played(), 1);
}

void FetchDovecotTest::a_refused_login_reaches_the_log_and_the_dialog_unless_suppressed()
{
    if (!m_server)
        QSKIP("no test IMAP server (TSUGUMI_TEST_IMAP_* unset)");
    const test_support::TestImapServer& server = *m_server;
    // A user the server does not know: its login is refused like a wrong password, and no other test's
    // keyring entry of a real user is overwritten meanwhile (the session's credential store is shared).
    const QString user = test_support::unique_address("refused");
    store::save_account(user, server.password + QStringLiteral("-wrong"), server.host, server.tls_port, true);
    store::add_whitelist(QStringLiteral("@corp.example"));
    MainWindow w;
    WindowLog log;
    QStringList dialogs;
    DialogScript script([&](QDialog& dialog) {
        auto* label = dialog.findChild<QLabel*>(QStringLiteral("hintBox"));
        dialogs.append(label != nullptr ? label->text() : QString());
        return int(QDialog::Accepted);
    });
    const auto fetch = [&] {
        QTest::mouseClick(w.fetch_bar()->fetch_button(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!w.fetch_controller()->is_running(), 60000);
    };
    const QString logged = QStringLiteral("ERROR 受信エラー [%1]: 認証に失敗しました。").arg(user);
    const auto refusals = [&] {
        return std::count_if(log.lines().cbegin(), log.lines().cend(),
                             [&](const QString& line) { return line.startsWith(logged); });
    };

    fetch();
    QCOMPARE(refusals(), 1);
    QCOMPARE(dialogs.size(), 1);
    QVERIFY(dialogs[0].contains(QStringLiteral("<b>%1</b>").arg(user)));
    QVERIFY(dialogs[0].contains(QStringLiteral("認証に失敗しました。<br>")));
    QVERIFY(!dialogs[0].contains(server.password));
    QCOMPARE(store::get_setting(QStringLiteral("last_fetch_ok")),
             std::optional<QString>(QStringLiteral("0")));
    QVERIFY(w.fetch_bar()->status_pill()->text().startsWith(QStringLiteral("●  受信エラー")));

    shell::NotificationSettings settings = shell::load_notification_settings();
    settings.suppress_fetch_error = true;
    shell::save(settings);
    fetch();
    QCOMPARE(refusals(), 2);
    QCOMPARE(dialogs.size(), 1);
}

QTEST_MAIN(FetchDovecotTest)
#include "fetch_dovecot_test.moc"
