// The accounts page over a real store: its cards, adding, editing and deleting through the editor and the
// prompts, the connection test's result on its card, and a result that comes after its card is gone.
#include "fetch/connection_test.h"
#include "fetch/fetch_outcome.h"
#include "fetch_fixture.h"
#include "gui/common/account_fields.h"
#include "gui/dialogs/account_dialog.h"
#include "gui/fetch/connection_test_runner.h"
#include "gui/pages/account_card.h"
#include "gui/pages/accounts_page.h"
#include "gui_fixture.h"
#include "store/accounts.h"
#include "store/mails.h"
#include "store/schema.h"
#include "support/fake_imap_server.h"
#include "support/store_rows.h"
#include "support/unique_names.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTcpServer>
#include <QTest>
#include <QTimer>

using namespace gui_test;

namespace {

// The data directory is fresh for every test function, so only the values given are written.
void set_last_fetch(const std::optional<QString>& at, const std::optional<QString>& count,
                    const std::optional<QString>& ok)
{
    // These keys carry no account id and describe the run as a whole. A missing value leaves its
    // key unwritten, which is not the same as storing an empty string.
    for (const auto& [key, value] : {std::pair{"last_fetch_at", at}, std::pair{"last_fetch_count", count},
                                     std::pair{"last_fetch_ok", ok}}) {
        if (value)
            store::set_setting(QString::fromLatin1(key), *value);
    }
}

// The account's record as a run leaves it, with the values given.
void set_account_fetch(qint64 account_id, const std::optional<QString>& at,
                       const std::optional<QString>& count, const std::optional<QString>& end)
{
    for (const auto& [key, value] : {std::pair{"last_fetch_at", at}, std::pair{"last_fetch_count", count},
                                     std::pair{"last_fetch_end", end}}) {
        // The account id is appended to the key: for account 7 the time is stored under
        // "last_fetch_at/7", beside the run's own "last_fetch_at".
        if (value)
            store::set_setting(QStringLiteral("%1/%2").arg(QLatin1String(key)).arg(account_id), *value);
    }
}

qint64 mail_count(qint64 account_id)
{
    store::Connection& db = store::get_connection();
    store::Statement query(db, "SELECT COUNT(*) FROM received_mails WHERE account_id = ?1");
    query.bind(1, account_id);
    // COUNT(*) without grouping yields exactly one row, so a single step is enough and an account
    // that no longer exists simply gives 0.
    query.step();
    return query.int64(0);
}

} // namespace

// Each function seeds the store, builds a page or a whole window over it, clicks the real buttons
// and compares cards, signals and rows. Dialogs are driven by a DialogScript and message boxes by
// Prompts, and either must exist before the click that opens them. Refreshing replaces the cards,
// so tests ask the page for its cards again after a change instead of keeping old pointers.
class AccountsPageTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init() { m_data = std::make_unique<DataDir>(); }
    void cleanup()
    {
        // The limit is not part of the data directory, so it is reset by hand. Qt Test calls
        // cleanup after a failed function too, which keeps the short limit of one test from
        // reaching the next.
        gui::set_connection_test_time_limit(0);
        m_data.reset();
    }

    void without_accounts_only_the_empty_label_shows();
    void card_texts_data();
    void card_texts();
    void each_account_shows_its_own_state_data();
    void each_account_shows_its_own_state();
    void a_changed_interval_applies_at_once();
    void adding_emits_once_and_cancelling_changes_nothing();
    void editing_refreshes_without_a_signal();
    void deleting_asks_first_then_removes_account_and_mail_once();
    void test_result_lands_on_its_card();
    void a_successful_test_gives_the_dot_back_to_the_last_fetch();
    void a_result_after_its_card_is_gone_is_dropped();
    void deleting_during_a_fetch_leaves_no_mail_behind();
    void every_control_has_an_accessible_name();

private:
    std::unique_ptr<DataDir> m_data;
    // Unlike the data directory this object lives through the whole run, so pages of different
    // test functions share it.
    gui::AppState m_state;
};

void AccountsPageTest::without_accounts_only_the_empty_label_shows()
{
    gui::AccountsPage page(m_state);
    QVERIFY(page.cards().isEmpty());
    QVERIFY(page.empty_label() != nullptr);
    QCOMPARE(page.empty_label()->text(),
             QStringLiteral("アカウントが登録されていません。「アカウントを追加」から登録してください。"));
    // Writing to the store does not go through the page, so refresh() is called by hand.
    gui_test::add_account(QStringLiteral("one@example.jp"));
    page.refresh();
    // With accounts present the label is null and not merely hidden, so callers have to check the
    // pointer before using it.
    QVERIFY(page.empty_label() == nullptr);
    QCOMPARE(page.cards().size(), 1);
}

void AccountsPageTest::card_texts_data()
{
    // The column types must match those named in QFETCH exactly, including the optional, because
    // Qt Test looks the values up by type.
    QTest::addColumn<std::optional<QString>>("at");
    QTest::addColumn<std::optional<QString>>("count");
    QTest::addColumn<std::optional<QString>>("end");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("dot");
    QTest::newRow("never fetched") << std::optional<QString>() << std::optional<QString>()
                                   << std::optional<QString>() << QStringLiteral("まだ受信していません")
                                   << QStringLiteral("mutedHint");
    // Seconds and their fraction are cut off: 09:30:15.123456 is shown as 09:30, followed by the
    // count in brackets.
    QTest::newRow("fractional seconds")
        << std::optional<QString>(QStringLiteral("2024-05-10T09:30:15.123456"))
        << std::optional<QString>(QStringLiteral("3")) << std::optional<QString>(QStringLiteral("ok"))
        << QStringLiteral("2024-05-10 09:30（3件）") << QStringLiteral("statusDotOk");
    // Without a count the brackets are left out altogether, and 23:59:59 stays 23:59 instead of
    // rounding up into the next day.
    QTest::newRow("failed run, no count")
        << std::optional<QString>(QStringLiteral("2024-12-31T23:59:59")) << std::optional<QString>()
        << std::optional<QString>(QStringLiteral("failed")) << QStringLiteral("2024-12-31 23:59")
        << QStringLiteral("statusDotWarn");
    // A stopped run keeps the good dot, and a count of 0 is still shown, unlike a missing one.
    QTest::newRow("stopped") << std::optional<QString>(QStringLiteral("2024-12-31T08:00:00"))
                             << std::optional<QString>(QStringLiteral("0"))
                             << std::optional<QString>(QStringLiteral("stopped"))
                             << QStringLiteral("2024-12-31 08:00（0件）") << QStringLiteral("statusDotOk");
}

void AccountsPageTest::card_texts()
{
    QFETCH(std::optional<QString>, at);
    QFETCH(std::optional<QString>, count);
    QFETCH(std::optional<QString>, end);
    QFETCH(QString, shown);
    QFETCH(QString, dot);
    // The two accounts differ in host, port, encryption and interval, so a card showing the
    // other's values would fail. They are expected in the order in which they were saved.
    const qint64 tls =
        store::save_account(QStringLiteral("tls@example.jp"), QStringLiteral("pw"),
                            QStringLiteral("imap.example.jp"), 993, true, QStringLiteral("#4A90D9"), 30);
    store::save_account(QStringLiteral("plain@example.jp"), QStringLiteral("pw"),
                        QStringLiteral("mail.example.jp"), 143, false, QStringLiteral("#27AE60"), 5);
    // Just the first account gets a record; the second must stay at "never fetched" whatever this
    // row holds.
    set_account_fetch(tls, at, count, end);
    // The run as a whole, as another account's fetch left it: no card shows it.
    set_last_fetch(QStringLiteral("2025-01-01T10:00:00"), QStringLiteral("9"), QStringLiteral("0"));
    gui::AccountsPage page(m_state);
    const QList<gui::AccountCard*> cards = page.cards();
    QCOMPARE(cards.size(), 2);
    QCOMPARE(cards[0]->detail(QStringLiteral("IMAPサーバー")), QStringLiteral("imap.example.jp:993"));
    QCOMPARE(cards[0]->detail(QStringLiteral("SSL/TLS")), QStringLiteral("使用する"));
    QCOMPARE(cards[0]->detail(QStringLiteral("受信間隔")), QStringLiteral("30 分ごと"));
    QCOMPARE(cards[1]->detail(QStringLiteral("IMAPサーバー")), QStringLiteral("mail.example.jp:143"));
    QCOMPARE(cards[1]->detail(QStringLiteral("SSL/TLS")), QStringLiteral("使用しない"));
    // The card's own record; the other account has none.
    QCOMPARE(cards[0]->detail(QStringLiteral("最終受信")), shown);
    QCOMPARE(cards[0]->status_dot()->objectName(), dot);
    QCOMPARE(cards[1]->detail(QStringLiteral("最終受信")), QStringLiteral("まだ受信していません"));
    QCOMPARE(cards[1]->status_dot()->objectName(), QStringLiteral("mutedHint"));
    // The result label stays empty until a connection test is started from the card.
    for (gui::AccountCard* card : cards)
        QVERIFY(card->result_label()->text().isEmpty());
}

void AccountsPageTest::each_account_shows_its_own_state_data()
{
    // The parts of one run for the accounts A and B: "never" (the run did not reach it), "ok N" (N new
    // mails) or "failed"; the run as a whole is recorded as the window records it.
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    // When true, B is deleted through its card once the window is up, and the remaining card and
    // the pill are compared after that.
    QTest::addColumn<bool>("delete_b");
    QTest::addColumn<QStringList>("cards"); // "dot text" of every card left
    QTest::addColumn<QString>("pill");      // the start of the status pill
    const QString never = QStringLiteral("mutedHint まだ受信していません");
    const QString ok_pill = QStringLiteral("●  受信できています");
    const QString error_pill = QStringLiteral("●  受信エラー");
    QTest::newRow("ok and never fetched")
        << QStringLiteral("ok 3") << QStringLiteral("never") << false
        << QStringList{QStringLiteral("statusDotOk （3件）"), never} << ok_pill;
    // One failure is enough to turn the pill to the error text, though A received 2 mails. The
    // failed account counts as 0 new mails, hence its brackets.
    QTest::newRow("ok and failed") << QStringLiteral("ok 2") << QStringLiteral("failed") << false
                                   << QStringList{QStringLiteral("statusDotOk （2件）"),
                                                  QStringLiteral("statusDotWarn （0件）")}
                                   << error_pill;
    // With the failing account gone the error must go too, so the pill depends on which accounts
    // failed and not on a stored flag alone.
    QTest::newRow("the failed one deleted") << QStringLiteral("ok 2") << QStringLiteral("failed") << true
                                            << QStringList{QStringLiteral("statusDotOk （2件）")} << ok_pill;
    // Removing one of two failures is not enough: A still failed and keeps the error on the pill.
    QTest::newRow("both failed, one deleted")
        << QStringLiteral("failed") << QStringLiteral("failed") << true
        << QStringList{QStringLiteral("statusDotWarn （0件）")} << error_pill;
    // Deleting an account that was fine must not clear the failure of the other.
    QTest::newRow("an ok one deleted") << QStringLiteral("failed") << QStringLiteral("ok 1") << true
                                       << QStringList{QStringLiteral("statusDotWarn （0件）")} << error_pill;
}

void AccountsPageTest::each_account_shows_its_own_state()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(bool, delete_b);
    QFETCH(QStringList, cards);
    QFETCH(QString, pill);
    const qint64 a_id = gui_test::add_account(QStringLiteral("a@example.jp"));
    const qint64 b_id = gui_test::add_account(QStringLiteral("b@example.jp"));
    int total = 0;
    QList<qint64> failed;
    // An account marked "never" gets no record and adds nothing to the total or to the failed
    // list, as if the run had not reached it.
    for (const auto& [id, part] : {std::pair{a_id, a}, std::pair{b_id, b}}) {
        if (part == QLatin1String("never"))
            continue;
        const bool fails = part == QLatin1String("failed");
        // section() returns what follows the first space, so "ok 3" gives 3.
        const int count = fails ? 0 : part.section(QLatin1Char(' '), 1).toInt();
        fetch::record_account_outcome(id, count,
                                      fails ? fetch::FetchEnd::Failed : fetch::FetchEnd::Completed);
        total += count;
        if (fails)
            failed.append(id);
    }
    // The run's summary is written after the parts. For "ok 2" and "failed" it holds a total of 2,
    // the error flag set and B's id as the failed account.
    fetch::record_fetch_outcome(total, !failed.isEmpty(), false, failed);

    // The window is built after the records are written, so cards and pill have to take their
    // state from the store.
    MainWindow w;
    gui::AccountsPage* page = MainWindowProbe::accounts_page(w);
    if (delete_b) {
        Prompts prompts;
        prompts.answer(QStringLiteral("yes"));
        // B was added second, so its card is at index 1.
        page->cards().at(1)->delete_button()->click();
        QVERIFY(!fetch::last_account_fetch(b_id)); // its record went with it
    }
    QStringList shown;
    // The cards are fetched here, after a possible deletion, because the deletion replaces them.
    for (gui::AccountCard* card : page->cards()) {
        const QString text = card->detail(QStringLiteral("最終受信"));
        // The time is the recording's; the count is what tells the accounts apart.
        const QString tail = text.contains(u'（') ? text.mid(text.indexOf(u'（')) : text;
        // A text such as "2024-05-10 09:30（3件）" is cut down to "（3件）" and joined to the dot's
        // name. A text without brackets is kept whole, which is how the never-fetched card
        // matches.
        shown.append(card->status_dot()->objectName() + u' ' + tail);
    }
    QCOMPARE(shown, cards);
    QVERIFY2(w.fetch_bar()->status_pill()->text().startsWith(pill),
             qPrintable(w.fetch_bar()->status_pill()->text()));
}

void AccountsPageTest::a_changed_interval_applies_at_once()
{
    gui_test::add_account(QStringLiteral("slow@example.jp"), QStringLiteral("#4A90D9"), 60);
    MainWindow w;
    gui::FetchController* controller = w.fetch_controller();
    QCOMPARE(controller->fetch_timer()->interval(), 60 * 60 * 1000);
    // The spy listens to the page itself, so the count below shows what this one edit emitted.
    QSignalSpy changed(MainWindowProbe::accounts_page(w), &gui::AccountsPage::accounts_changed);
    {
        // The script has to be in place before the edit button is clicked, since the click does
        // not return until the dialog is done. Its return value serves as the dialog's result, so
        // handing back editor.result() after pressing Ok reports acceptance only if the editor
        // really accepted.
        DialogScript edit([](QDialog& dialog) {
            // A cast to a reference throws if some other dialog opens, instead of carrying on with
            // a null pointer.
            auto& editor = dynamic_cast<gui::AccountDialog&>(dialog);
            editor.fields()->set_check_interval(5);
            editor.button_box()->button(QDialogButtonBox::Ok)->click();
            return editor.result();
        });
        MainWindowProbe::accounts_page(w)->cards().at(0)->edit_button()->click();
    }
    // Changing the interval does emit the signal, because the fetch timer depends on it; editing
    // just the port does not, as editing_refreshes_without_a_signal() checks.
    QCOMPARE(changed.count(), 1);
    // The timer goes from 3600000 ms to 300000 ms without a restart of the window.
    QCOMPARE(controller->fetch_timer()->interval(), 5 * 60 * 1000);
    QVERIFY(controller->fetch_timer()->isActive());
    // The countdown tells the new plan, not the hour the old one would have waited.
    QVERIFY(controller->next_fetch_at());
    QVERIFY(QDateTime::currentDateTime().secsTo(*controller->next_fetch_at()) <= 5 * 60);
    // Whole minutes left, rounded down: 5 when the label was drawn in the millisecond of the restart.
    const QString label = w.fetch_bar()->next_fetch_label()->text();
    // With 299 seconds left the label says 4 minutes, with the full 300 it says 5.
    QVERIFY2(label == QStringLiteral("  次回受信: 4分後") || label == QStringLiteral("  次回受信: 5分後"),
             qPrintable(label));
}

void AccountsPageTest::adding_emits_once_and_cancelling_changes_nothing()
{
    gui::AccountsPage page(m_state);
    QSignalSpy changed(&page, &gui::AccountsPage::accounts_changed);
    // The second spy watches the shared state, which the page must leave alone: emitting there as
    // well would announce one change twice once a window forwards the signal.
    QSignalSpy state_changed(&m_state, &gui::AppState::accounts_changed);
    {
        // Rejecting without touching the fields stands for a cancelled dialog; no row may be
        // written and no signal sent.
        DialogScript cancel([](QDialog&) { return int(QDialog::Rejected); });
        page.add_button()->click();
    }
    QCOMPARE(changed.count(), 0);
    QVERIFY(page.cards().isEmpty());
    {
        DialogScript fill([](QDialog& dialog) {
            auto& editor = dynamic_cast<gui::AccountDialog&>(dialog);
            // The spaces around the address are deliberate: the stored address is compared below
            // without them.
            editor.fields()->email_edit()->setText(QStringLiteral("  new@example.jp "));
            editor.fields()->password_edit()->setText(QStringLiteral("pw"));
            editor.fields()->host_edit()->setText(QStringLiteral("imap.example.jp"));
            editor.button_box()->button(QDialogButtonBox::Ok)->click();
            return editor.result();
        });
        page.add_button()->click();
    }
    QCOMPARE(changed.count(), 1);
    QCOMPARE(state_changed.count(), 0); // the window forwards the page's signal
    QCOMPARE(page.cards().size(), 1);
    QCOMPARE(store::get_all_accounts_without_passwords().at(0).email, QStringLiteral("new@example.jp"));
}

void AccountsPageTest::editing_refreshes_without_a_signal()
{
    gui_test::add_account(QStringLiteral("edit@example.jp"));
    gui::AccountsPage page(m_state);
    QSignalSpy changed(&page, &gui::AccountsPage::accounts_changed);
    // The password is copied out and compared after the dialog has closed. QCOMPARE returns
    // without a value when it fails, so it cannot stand in a lambda that returns the dialog's
    // result.
    QString password_shown;
    {
        DialogScript edit([&](QDialog& dialog) {
            auto& editor = dynamic_cast<gui::AccountDialog&>(dialog);
            password_shown = editor.fields()->password_edit()->text();
            // The port has no influence on the fetch plan, so this edit must redraw the card
            // without emitting accounts_changed.
            editor.fields()->port_spin()->setValue(995);
            editor.button_box()->button(QDialogButtonBox::Ok)->click();
            return editor.result();
        });
        page.cards().at(0)->edit_button()->click();
    }
    QCOMPARE(password_shown, QStringLiteral("secret")); // read when the editor opens
    QCOMPARE(changed.count(), 0);
    // The card is asked for again, because the refresh after the edit replaced the one that was
    // clicked.
    QCOMPARE(page.cards().at(0)->detail(QStringLiteral("IMAPサーバー")),
             QStringLiteral("imap.example.jp:995"));
}

void AccountsPageTest::deleting_asks_first_then_removes_account_and_mail_once()
{
    const qint64 id = gui_test::add_account(QStringLiteral("gone@example.jp"));
    add_mail(id, QStringLiteral("1"), QStringLiteral("a@example.jp"), QString(), QStringLiteral("件名"));
    gui::AccountsPage page(m_state);
    QSignalSpy changed(&page, &gui::AccountsPage::accounts_changed);
    Prompts prompts;
    // No answer has been given to the recorder yet, so the question counts as not confirmed and
    // both the account and its mail must survive.
    page.cards().at(0)->delete_button()->click();
    QCOMPARE(prompts.lines(),
             QStringList{QStringLiteral("削除確認: アカウント「gone@example.jp」を削除しますか？\n"
                                        "受信済みのメールも合わせて削除されます。")});
    QCOMPARE(changed.count(), 0);
    QCOMPARE(mail_count(id), 1);

    // The same button now gets a "yes". One signal is expected for the account and its mail
    // together.
    prompts.answer(QStringLiteral("yes"));
    page.cards().at(0)->delete_button()->click();
    QCOMPARE(changed.count(), 1);
    QVERIFY(store::get_all_accounts_without_passwords().empty());
    // The mails are counted by account id straight from the table, so rows left without an account
    // would still be found.
    QCOMPARE(mail_count(id), 0);
    QVERIFY(page.empty_label() != nullptr);
}

void AccountsPageTest::test_result_lands_on_its_card()
{
    // Port 1 on loopback refuses at once.
    store::save_account(QStringLiteral("refused@example.jp"), QStringLiteral("pw"),
                        QStringLiteral("127.0.0.1"), 1, false);
    gui::AccountsPage page(m_state);
    // The page is not refreshed in this test, so the pointer stays valid until the end.
    gui::AccountCard* card = page.cards().at(0);
    card->test_button()->click();
    QCOMPARE(card->result_label()->text(), QStringLiteral("接続中..."));
    QVERIFY(card->test_button()->isEnabled()); // a second test may start meanwhile
    // Starting again while the first test may still be running must neither lose the result nor
    // leave a test registered for the account.
    card->test_button()->click();
    QTRY_VERIFY_WITH_TIMEOUT(page.running_test(card->account_id()).isNull(), 60000);
    // The label is polled as well, so the check does not depend on whether the text or the end of
    // the test comes first.
    QTRY_VERIFY(card->result_label()->text().startsWith(QStringLiteral("❌ ")));
    // The message can carry text from outside the program, so it must be shown as it is and not
    // rendered as markup.
    QCOMPARE(card->result_label()->textFormat(), Qt::PlainText);
    // A failed test marks the card's dot, though the account was never fetched.
    QCOMPARE(card->status_dot()->objectName(), QStringLiteral("statusDotWarn"));
}

void AccountsPageTest::a_successful_test_gives_the_dot_back_to_the_last_fetch()
{
    // An address of its own: the session's credential store is shared with tests running beside this one.
    const QString address = test_support::unique_address("dot");
    const QByteArray greeting = "S: * OK [CAPABILITY IMAP4rev1] Fake ready.";
    // The fake server compares what the client sends with this line, so it has to contain the
    // exact tag, address and password the client will use.
    const QByteArray login = "C: A0001 LOGIN \"" + address.toLatin1() + "\" \"pw\"";
    test_support::FakeImapServer refusing({greeting, login, "S: A0001 NO [AUTHENTICATIONFAILED] no"});
    const qint64 id = store::save_account(address, QStringLiteral("pw"), QStringLiteral("127.0.0.1"),
                                          refusing.port(), false);
    // The completed fetch is recorded before the page is built, which gives the card a good dot to
    // start from and to return to.
    fetch::record_account_outcome(id, 2, fetch::FetchEnd::Completed);
    gui::AccountsPage page(m_state);
    gui::AccountCard* card = page.cards().at(0);
    QCOMPARE(card->status_dot()->objectName(), QStringLiteral("statusDotOk"));

    card->test_button()->click();
    QTRY_VERIFY_WITH_TIMEOUT(card->result_label()->text().startsWith(QStringLiteral("❌ ")), 30000);
    // A failed test outweighs the good fetch record for as long as its result stands.
    QCOMPARE(card->status_dot()->objectName(), QStringLiteral("statusDotWarn"));
    // An empty result means that the server saw the conversation go as scripted, so the failure
    // came from the refused login and not from a broken exchange.
    QCOMPARE(refusing.result(), QString());

    // The same card, the server fixed meanwhile: the test reads the account afresh when it starts. (The
    // server waits a few seconds for its client, so it starts only now.)
    test_support::FakeImapServer accepting(
        {greeting, login, "S: A0001 OK Logged in", "C: A0002 LOGOUT", "S: A0002 OK"});
    // Passing the id updates the existing account with the new server's port instead of adding a
    // second one. The page is not refreshed, so the card on screen is the same and the new port
    // must come from the store.
    store::save_account(address, QStringLiteral("pw"), QStringLiteral("127.0.0.1"), accepting.port(), false,
                        QStringLiteral("#4A90D9"), 15, id);
    card->test_button()->click();
    QTRY_COMPARE_WITH_TIMEOUT(card->result_label()->text(), QStringLiteral("✅ 接続成功！"), 30000);
    // Once the test succeeds, the dot agrees with the recorded fetch again.
    QCOMPARE(card->status_dot()->objectName(), QStringLiteral("statusDotOk"));
    QCOMPARE(accepting.result(), QString());
}

void AccountsPageTest::a_result_after_its_card_is_gone_is_dropped()
{
    QTcpServer silent; // accepts through the kernel, never greets
    QVERIFY(silent.listen(QHostAddress::LocalHost));
    // The server never speaks, so the limit is what ends the test. It is set before the button is
    // clicked so that this run uses it.
    gui::set_connection_test_time_limit(300);
    store::save_account(QStringLiteral("slow@example.jp"), QStringLiteral("pw"), QStringLiteral("127.0.0.1"),
                        silent.serverPort(), false);
    gui::AccountsPage page(m_state);
    // QPointer turns null when its object is deleted, so the test can watch the old card and label
    // vanish without touching freed memory.
    QPointer<gui::AccountCard> old_card = page.cards().at(0);
    QPointer<QLabel> old_label = old_card->result_label();
    old_card->test_button()->click();
    // The running test is fetched now, while the old card can still be asked for its account id.
    QPointer<fetch::ConnectionTest> test = page.running_test(old_card->account_id());
    QVERIFY(test);
    page.refresh(); // as after a fetch
    // The old widgets need not be gone when refresh() returns, so their deletion is awaited with
    // the event loop running.
    QTRY_VERIFY(old_label.isNull());
    QTRY_VERIFY_WITH_TIMEOUT(test.isNull(), 30000); // finished and deleted itself
    QCoreApplication::processEvents();
    QCOMPARE(page.cards().size(), 1);
    // The replacement card belongs to the same account, yet it must not pick up the outcome of a
    // test started from the old one.
    QVERIFY(page.cards().at(0)->result_label()->text().isEmpty());
}

void AccountsPageTest::deleting_during_a_fetch_leaves_no_mail_behind()
{
    const qint64 id = gui_test::add_account(QStringLiteral("busy@example.jp"));
    // -1 means that the late save was never tried, 0 that it was refused and 1 that the mail was
    // stored. It is atomic because the fetch body writes it while the test goes on.
    std::atomic<int> stored{-1};
    ScriptedFetch fetch(nullptr, std::nullopt, [&](ScriptedFetch& self) {
        // Holds the fetch before its save until the account has been deleted, so the mail arrives
        // at the worst moment.
        self.wait_for_stop_or_release();
        try {
            const auto mail = store::save_mail(
                id, test_support::uid_for(QStringLiteral("late")), QStringLiteral("a@example.jp"), QString(),
                QStringLiteral("件名"),
                timestamp::Timestamp::from_stored(QStringLiteral("2024-05-10T09:30:00+09:00")),
                QStringLiteral("本文"), false, QByteArray("raw"));
            // A save can be turned down by an empty return value or by an exception, and both
            // count as not stored.
            stored.store(mail ? 1 : 0);
        } catch (const std::exception&) {
            stored.store(0);
        }
    });
    fetch.start();
    gui::AccountsPage page(m_state);
    Prompts prompts;
    prompts.answer(QStringLiteral("yes"));
    page.cards().at(0)->delete_button()->click();
    // Lets the body continue if the deletion has not already asked the fetch to stop.
    fetch.released.store(true);
    // The body uses local variables by reference and writes the flag, so it has to finish before
    // the flag is read and the locals go away.
    QVERIFY(fetch.wait(30000));
    // Expecting 0, and not merely something other than 1, proves that the save was attempted and
    // refused.
    QCOMPARE(stored.load(), 0);
    QCOMPARE(mail_count(id), 0);
}

void AccountsPageTest::every_control_has_an_accessible_name()
{
    // Two accounts are needed, because with a single card a name lacking the address would still
    // be unambiguous.
    gui_test::add_account(QStringLiteral("a@example.jp"));
    gui_test::add_account(QStringLiteral("b@example.jp"));
    gui::AccountsPage page(m_state);
    page.show();
    // Comparing with an empty list, instead of checking its size, makes a failure print a control
    // that has no name.
    QCOMPARE(unnamed_controls(&page), QStringList());
    // The buttons of two cards tell which account they act on.
    QCOMPARE(page.cards().at(1)->delete_button()->accessibleName(), QStringLiteral("削除: b@example.jp"));
}

QTEST_MAIN(AccountsPageTest)
#include "accounts_page_test.moc"
