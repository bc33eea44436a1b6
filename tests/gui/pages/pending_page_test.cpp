// The pending-senders page: rows and their texts, permitting one sender (with and without a folder, a
// folder deleted meanwhile), dismissing one record, the domain bulk permit and its question, the signals.
#include "fetch_fixture.h"
#include "gui/app_state.h"
#include "gui/pages/pending_page.h"
#include "gui_fixture.h"
#include "store/folders.h"
#include "store/permissions.h"
#include "store/schema.h"
#include "store/sqlite.h"

#include <QAccessible>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <algorithm>
#include <functional>

using namespace gui_test;

namespace {

// Records one mail of a sender waiting for permission. Another call with the same account and
// address adds no row but raises that row's count, and the same address on another account gets a
// row of its own. The default time is fixed, so tests that care about the order by time must pass
// their own.
void report(qint64 account, const QString& address, const std::optional<QString>& name = std::nullopt,
            const std::optional<QString>& subject = QStringLiteral("件名"),
            const QString& at = QStringLiteral("2024-05-10T09:30:00+09:00"))
{
    store::upsert_pending_sender(account, address, name, subject, at);
}

// Gives the addresses in the order of the page's rows, so a comparison with it checks the sorting
// as well as the content.
QStringList listed(const gui::PendingPage& page)
{
    QStringList out;
    for (const gui::PendingPage::Row& row : page.rows())
        out.append(row.address);
    return out;
}

// Keeps the order in which the store returns the entries, which the tests expect to be the order
// of permitting.
QStringList whitelist()
{
    QStringList out;
    for (const store::WhitelistEntry& entry : store::get_all_whitelist())
        out.append(entry.address);
    return out;
}

// Every pending record of the address, dismissed ones included.
int records_of(const QString& address)
{
    store::Connection& db = store::get_connection();
    store::Statement query(db, "SELECT COUNT(*) FROM pending_senders WHERE sender_address = ?1");
    query.bind(1, address);
    // One step is enough, because COUNT(*) without grouping yields exactly one row, with 0 when
    // nothing matches.
    query.step();
    return static_cast<int>(query.int64(0));
}

} // namespace

// Checks the page against a real store: a test fills the store, builds the page on it, clicks the
// page's own buttons, and then compares the rows, the store's records and the emitted signals. The
// page reads the store when it is built, so the records have to be there first. A click that
// changes something refreshes the rows, so rows and widgets are looked up again afterwards. Where
// a question or an error box is expected, a Prompts object must exist before the click to catch
// it.
class PendingPageTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init() { m_data = std::make_unique<DataDir>(); }
    void cleanup() { m_data.reset(); }

    void rows_show_sender_subject_count_and_folder_choices();
    void empty_list_hides_the_bulk_button();
    void bulk_permit_cases();
    void permit_clears_every_account_and_assigns_the_chosen_folder();
    void permit_into_a_folder_deleted_meanwhile_writes_nothing();
    void buttons_act_on_their_own_row_after_the_store_changed();
    void dismiss_hides_only_that_record();
    void store_failures_show_the_error_box();
    void every_control_has_an_accessible_name();
    void hint_says_only_headers_were_read();
    void a_permit_says_when_the_mail_arrives_and_offers_to_fetch_now();
    void long_texts_keep_the_buttons_in_view();
    void fetch_now_in_the_window_starts_the_normal_fetch();

private:
    // Holds the store's directory for the running test. The two tests that loop over cases replace
    // it for each case, so no case sees the records of the one before.
    std::unique_ptr<DataDir> m_data;
};

void PendingPageTest::rows_show_sender_subject_count_and_folder_choices()
{
    const qint64 account = add_account(QStringLiteral("me@example.jp"));
    report(account, QStringLiteral("named@shop.example"), QStringLiteral("ショップ"), std::nullopt);
    // Same account and address as above, so this makes the count 2 instead of adding a row. The
    // first report had no subject and this one has an empty subject; both must end in the
    // placeholder text.
    report(account, QStringLiteral("named@shop.example"), QStringLiteral("ショップ"), QString(),
           QStringLiteral("2024-05-11T09:30:00+09:00"));
    report(account, QStringLiteral("plain@other.example"), std::nullopt, QStringLiteral("ご案内"));
    const qint64 root = store::create_folder(QStringLiteral("仕事"));
    store::create_folder(QStringLiteral("請求"), root);
    store::create_folder(QStringLiteral("趣味"));

    gui::AppState state;

    gui::PendingPage page(state);
    // Three reports give two rows, because two of them share account and address.
    QCOMPARE(page.rows().size(), std::size_t(2));
    const gui::PendingPage::Row& named = page.rows()[0];
    QCOMPARE(named.sender->text(), QStringLiteral("ショップ\nnamed@shop.example"));
    QCOMPARE(named.subject->text(), QStringLiteral("（件名なし）"));
    QCOMPARE(named.count->text(), QStringLiteral("2"));
    const gui::PendingPage::Row& plain = page.rows()[1];
    // Without a display name the address stands alone, with no empty first line above it.
    QCOMPARE(plain.sender->text(), QStringLiteral("plain@other.example"));
    QCOMPARE(plain.subject->text(), QStringLiteral("ご案内"));

    QStringList choices;
    for (int i = 0; i < named.folder->count(); ++i)
        choices.append(named.folder->itemText(i));
    // A subfolder follows its parent, indented by one full-width space and written with the
    // parent's name, so that 請求 under 仕事 reads "仕事 / 請求".
    QCOMPARE(choices, (QStringList{QStringLiteral("フォルダを選ぶ"), QStringLiteral("仕事"),
                                   QStringLiteral("\u3000仕事 / 請求"), QStringLiteral("趣味")}));
    QCOMPARE(named.folder->currentIndex(), 0);
    // The first entry carries no data, which tells "no folder chosen" apart from a folder, whose
    // entry carries its id.
    QVERIFY(!named.folder->currentData().isValid());
    QCOMPARE(named.permit->text(), QStringLiteral("許可"));
    QCOMPARE(named.permit->objectName(), QStringLiteral("primaryBtn"));
    QCOMPARE(named.dismiss->text(), QStringLiteral("今後表示しない"));
    QCOMPARE(named.dismiss->objectName(), QStringLiteral("secondaryBtn"));
}

void PendingPageTest::empty_list_hides_the_bulk_button()
{
    gui::AppState state;
    gui::PendingPage page(state);
    QVERIFY(page.rows().empty());
    QVERIFY(page.bulk_label()->text().isEmpty());
    // isHidden is asked because the page is never shown here; isVisible would be false for any
    // child and prove nothing.
    QVERIFY(page.bulk_button()->isHidden());
    QCOMPARE(unnamed_controls(&page), QStringList());
}

void PendingPageTest::bulk_permit_cases()
{
    // One case seeds the reports, checks the bulk offer, answers its question and compares what is
    // left. A case with an empty button stops after the check that nothing is offered, so its
    // answer is not used.
    struct Case
    {
        const char* name;
        // (second account?, address) per report, in report order (the later the newer).
        std::vector<std::pair<bool, QString>> reports;
        QString answer;
        QString button; // empty: no bulk button
        // The addresses still listed at the end, in the page's order. With equal counts the newest
        // comes first: in the "no" case b is reported at 09:11 and a at 09:10, so b leads.
        QStringList left;
        // The expected entries after the answer; a bulk permit writes a single entry for the
        // domain, starting with "@", and none for the addresses.
        QStringList whitelist;
    };
    // The offer needs at least two rows of one domain, compared without regard to case. One
    // address on two accounts counts as two rows, and an address without "@" belongs to no domain.
    const std::vector<Case> cases = {
        {"same address on two accounts",
         {{false, QStringLiteral("a@shop.example")}, {true, QStringLiteral("a@shop.example")}},
         QStringLiteral("yes"),
         QStringLiteral("@shop.example をまとめて許可"),
         {},
         {QStringLiteral("@shop.example")}},
        {"domains differing in case group together",
         {{false, QStringLiteral("A@Example.COM")}, {false, QStringLiteral("b@example.com")}},
         QStringLiteral("yes"),
         QStringLiteral("@example.com をまとめて許可"),
         {},
         {QStringLiteral("@example.com")}},
        // The entry permits the subdomains too, so their senders wait no longer; a look-alike domain does.
        {"subdomain rows go, look-alike domains stay",
         {{false, QStringLiteral("c@sub.example.com")},
          {false, QStringLiteral("d@notexample.com")},
          {false, QStringLiteral("a@example.com")},
          {false, QStringLiteral("b@example.com")}},
         QStringLiteral("yes"),
         QStringLiteral("@example.com をまとめて許可"),
         {QStringLiteral("d@notexample.com")},
         {QStringLiteral("@example.com")}},
        {"no changes nothing",
         {{false, QStringLiteral("a@example.com")}, {false, QStringLiteral("b@example.com")}},
         QStringLiteral("no"),
         QStringLiteral("@example.com をまとめて許可"),
         {QStringLiteral("b@example.com"), QStringLiteral("a@example.com")},
         {}},
        {"one row per domain offers nothing",
         {{false, QStringLiteral("a@one.example")},
          {false, QStringLiteral("b@two.example")},
          {false, QStringLiteral("nodomain")}},
         QString(),
         QString(),
         {QStringLiteral("nodomain"), QStringLiteral("b@two.example"), QStringLiteral("a@one.example")},
         {}},
    };
    for (const Case& c : cases) {
        // The old directory is destroyed before the new one is made. With the assignment alone,
        // the new DataDir would be built while the old one still existed.
        m_data.reset();
        m_data = std::make_unique<DataDir>();
        const qint64 first = add_account(QStringLiteral("first@example.jp"));
        const qint64 second = add_account(QStringLiteral("second@example.jp"));
        // Each report gets the next minute, 09:10, 09:11 and so on, so that no two times are equal
        // and the order of the rows is certain.
        int minute = 10;
        for (const auto& [on_second, address] : c.reports)
            report(on_second ? second : first, address, std::nullopt, QStringLiteral("件名"),
                   QStringLiteral("2024-05-10T09:%1:00+09:00").arg(minute++));

        gui::AppState state;

        gui::PendingPage page(state);
        // Attached after the page is built, so only signals caused by the click are counted.
        QSignalSpy changed(&state, &gui::AppState::pending_changed);
        if (c.button.isEmpty()) {
            QVERIFY2(page.bulk_button()->isHidden(), c.name);
            QVERIFY2(page.bulk_label()->text().isEmpty(), c.name);
            QCOMPARE(listed(page), c.left);
            continue;
        }
        QVERIFY2(!page.bulk_button()->isHidden(), c.name);
        QCOMPARE(page.bulk_button()->text(), c.button);
        QCOMPARE(page.bulk_label()->text(),
                 QStringLiteral("ドメインごとにまとめて許可すると、担当者が変わっても受信できます。"));
        Prompts prompts;
        prompts.answer(c.answer);
        QTest::mouseClick(page.bulk_button(), Qt::LeftButton);
        QCOMPARE(prompts.shown().size(), qsizetype(1));
        QCOMPARE(prompts.shown()[0].title, QStringLiteral("まとめて許可"));
        // The part of the button's text before the first space is the domain, so "@example.com
        // をまとめて許可" gives "@example.com", with which the question must begin. The text after the
        // line break is not compared.
        QVERIFY(prompts.shown()[0].text.startsWith(c.button.section(QLatin1Char(' '), 0, 0) +
                                                   QStringLiteral(" からのメールをすべて許可しますか？\n")));
        QCOMPARE(listed(page), c.left);
        QCOMPARE(whitelist(), c.whitelist);
        // An answer of "no" must not announce a change, since nothing was written.
        QCOMPARE(changed.count(), c.answer == QStringLiteral("yes") ? 1 : 0);
        // A bulk permit assigns no folder. The check is skipped for an empty list, where at(0)
        // would have no entry to return.
        if (!c.whitelist.isEmpty())
            QVERIFY(!store::get_whitelist_folder(store::get_all_whitelist().at(0).id));
    }
}

void PendingPageTest::permit_clears_every_account_and_assigns_the_chosen_folder()
{
    const qint64 first = add_account(QStringLiteral("first@example.jp"));
    const qint64 second = add_account(QStringLiteral("second@example.jp"));
    report(first, QStringLiteral("Taro@Shop.example"), QStringLiteral("太郎"), QStringLiteral("件名"),
           QStringLiteral("2024-05-10T09:00:00+09:00"));
    report(second, QStringLiteral("taro@shop.example"), std::nullopt, QStringLiteral("件名"),
           QStringLiteral("2024-05-10T09:10:00+09:00"));
    report(first, QStringLiteral("other@shop.example"), std::nullopt, QStringLiteral("件名"),
           QStringLiteral("2024-05-10T09:20:00+09:00"));
    const qint64 root = store::create_folder(QStringLiteral("仕事"));
    const qint64 sub = store::create_folder(QStringLiteral("請求"), root);

    gui::AppState state;

    gui::PendingPage page(state);
    // The second account's record is dismissed: the permit clears it as well.
    const auto dismissed = std::find_if(page.rows().begin(), page.rows().end(), [](const auto& row) {
        return row.address == QStringLiteral("taro@shop.example");
    });
    // The click refreshes the rows, so the iterator must not be used after it.
    QTest::mouseClick(dismissed->dismiss, Qt::LeftButton);
    QCOMPARE(listed(page),
             (QStringList{QStringLiteral("other@shop.example"), QStringLiteral("Taro@Shop.example")}));

    // The spies start only now because the dismissal above emits pending_changed too; the counts
    // of 1 below belong to the permit alone.
    QSignalSpy changed(&state, &gui::AppState::pending_changed);
    QSignalSpy refreshed(&page, &gui::PendingPage::pending_refreshed);
    const gui::PendingPage::Row& taro = page.rows()[1];
    // The entry is found by the folder's id, so the test does not depend on its position in the
    // list.
    taro.folder->setCurrentIndex(taro.folder->findData(sub));
    QTest::mouseClick(taro.permit, Qt::LeftButton);

    QCOMPARE(listed(page), QStringList{QStringLiteral("other@shop.example")});
    // Dismissed records are counted here, so 0 proves that the second account's record was deleted
    // and not merely hidden.
    QCOMPARE(records_of(QStringLiteral("taro@shop.example")), 0);
    QCOMPARE(records_of(QStringLiteral("Taro@Shop.example")), 0);
    const store::WhitelistEntry entry = store::get_all_whitelist().at(0);
    // The new entry takes the spelling and the display name of the row that was clicked.
    QCOMPARE(entry.address, QStringLiteral("Taro@Shop.example"));
    QCOMPARE(entry.display_name, std::optional<QString>(QStringLiteral("太郎")));
    QCOMPARE(entry.folder_id, std::optional<qint64>(sub));
    QCOMPARE(changed.count(), 1);
    QCOMPARE(refreshed.count(), 1);

    // Without a folder chosen: permitted, no assignment.
    QTest::mouseClick(page.rows()[0].permit, Qt::LeftButton);
    QVERIFY(page.rows().empty());
    QCOMPARE(whitelist(),
             (QStringList{QStringLiteral("Taro@Shop.example"), QStringLiteral("other@shop.example")}));
    // The second entry is the one permitted while its folder box still stood on the first choice.
    QVERIFY(!store::get_all_whitelist().at(1).folder_id);
}

void PendingPageTest::permit_into_a_folder_deleted_meanwhile_writes_nothing()
{
    const qint64 account = add_account(QStringLiteral("me@example.jp"));
    report(account, QStringLiteral("a@shop.example"));
    const qint64 folder = store::create_folder(QStringLiteral("仕事"));
    gui::AppState state;
    gui::PendingPage page(state);
    const gui::PendingPage::Row& row = page.rows()[0];
    row.folder->setCurrentIndex(row.folder->findData(folder));
    // The page is not told, so its box still holds the id of a folder that no longer exists when
    // the permit is clicked.
    store::delete_folder(folder); // the sidebar beside the page did it

    QSignalSpy changed(&state, &gui::AppState::pending_changed);
    QTest::mouseClick(row.permit, Qt::LeftButton);
    // The permit and the folder assignment succeed or fail together: a sender must not end up
    // permitted without the folder that was chosen.
    QVERIFY(store::get_all_whitelist().empty());
    QCOMPARE(listed(page), QStringList{QStringLiteral("a@shop.example")});
    QCOMPARE(page.rows()[0].folder->count(), 1); // the refreshed choices no longer offer it
    // Nothing changed in the store's pending records, so listeners are not notified even though
    // the page refreshed itself.
    QCOMPARE(changed.count(), 0);
}

void PendingPageTest::buttons_act_on_their_own_row_after_the_store_changed()
{
    const qint64 account = add_account(QStringLiteral("me@example.jp"));
    report(account, QStringLiteral("first@a.example"));
    // The second report makes the counts 2 to 1, which puts this sender first. All times here are
    // the default, so they do not decide the order.
    report(account, QStringLiteral("first@a.example"));
    report(account, QStringLiteral("second@b.example"));
    gui::AppState state;
    gui::PendingPage page(state);
    // The button is kept from before the store changes, just as a user would see it on a page that
    // has not been refreshed.
    QPushButton* first_permit = page.rows()[0].permit;
    QCOMPARE(page.rows()[0].address, QStringLiteral("first@a.example"));

    // A fetch meanwhile makes the second sender the first row in the store's order.
    for (int i = 0; i < 3; ++i)
        report(account, QStringLiteral("second@b.example"));
    // The counts are now 2 to 4, so the store's first row is the other sender. A button that
    // looked up its row by position at the click would permit the wrong one.
    QTest::mouseClick(first_permit, Qt::LeftButton);
    QCOMPARE(whitelist(), QStringList{QStringLiteral("first@a.example")});
    QCOMPARE(listed(page), QStringList{QStringLiteral("second@b.example")});
}

void PendingPageTest::dismiss_hides_only_that_record()
{
    const qint64 first = add_account(QStringLiteral("first@example.jp"));
    const qint64 second = add_account(QStringLiteral("second@example.jp"));
    report(first, QStringLiteral("a@shop.example"));
    // The same address on another account is a separate record with its own id, and the two make
    // two rows.
    report(second, QStringLiteral("a@shop.example"));
    gui::AppState state;
    gui::PendingPage page(state);
    QSignalSpy changed(&state, &gui::AppState::pending_changed);
    // Read before the click, because afterwards the first row is a different record.
    const qint64 dismissed_id = page.rows()[0].pending_id;
    QTest::mouseClick(page.rows()[0].dismiss, Qt::LeftButton);

    QCOMPARE(page.rows().size(), std::size_t(1));
    QVERIFY(page.rows()[0].pending_id != dismissed_id);
    QCOMPARE(records_of(QStringLiteral("a@shop.example")), 2); // kept in the store, only hidden
    QVERIFY(store::get_all_whitelist().empty());
    QCOMPARE(changed.count(), 1);
    // One row of the domain remains, which is too few for a bulk offer.
    QVERIFY(page.bulk_button()->isHidden());
}

void PendingPageTest::store_failures_show_the_error_box()
{
    const qint64 account = add_account(QStringLiteral("me@example.jp"));
    report(account, QStringLiteral("a@shop.example"));
    gui::AppState state;
    gui::PendingPage page(state);
    QSignalSpy changed(&state, &gui::AppState::pending_changed);
    {
        store::Connection& db = store::get_connection();
        // Without this table the permit's write must fail, while the pending records can still be
        // read to list the row.
        store::Statement drop(db, "DROP TABLE whitelist");
        drop.run();
    }
    // No answer is prepared, since the box only reports the error and asks nothing.
    Prompts prompts;
    QTest::mouseClick(page.rows()[0].permit, Qt::LeftButton);
    QCOMPARE(prompts.shown().size(), qsizetype(1));
    QCOMPARE(prompts.shown()[0].kind, gui::PromptKind::Critical);
    QCOMPARE(prompts.shown()[0].title, QStringLiteral("エラー"));
    // A failed permit leaves things as they were: no signal is sent and the sender stays in the
    // list.
    QCOMPARE(changed.count(), 0);
    QCOMPARE(page.rows().size(), std::size_t(1));
}

void PendingPageTest::every_control_has_an_accessible_name()
{
    const qint64 account = add_account(QStringLiteral("me@example.jp"));
    report(account, QStringLiteral("a@shop.example"));
    // A second sender of the same domain brings up the bulk button, so that its name is checked
    // along with the others.
    report(account, QStringLiteral("b@shop.example"));
    store::create_folder(QStringLiteral("仕事"));
    gui::AppState state;
    gui::PendingPage page(state);
    page.resize(900, 500);
    page.show();
    QCOMPARE(unnamed_controls(&page), QStringList());
    // The row buttons are widgets of their own in the tree, not cells painted by a view.
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(page.rows()[0].permit);
    QVERIFY(face != nullptr);
    QCOMPARE(face->text(QAccessible::Name), QStringLiteral("許可"));
    // The role must be that of a button, so that assistive tools offer it as something to press.
    QCOMPARE(face->role(), QAccessible::Button);
}

void PendingPageTest::hint_says_only_headers_were_read()
{
    gui::AppState state;
    gui::PendingPage page(state);
    QStringList hints;
    for (const QLabel* label : page.findChildren<QLabel*>()) {
        // Empty labels with this object name do not count, so the list holds just what a reader
        // sees as hint text.
        if (label->objectName() == QStringLiteral("mutedHint") && !label->text().isEmpty())
            hints.append(label->text());
    }
    // The hint is expected exactly once, and the checks below then test the wording of the
    // constant itself.
    QCOMPARE(hints, QStringList{gui::PendingPage::HINT_TEXT});
    const QString hint = hints.first();
    // Nothing of the mail was received, so the page must not claim that nothing is lost.
    QVERIFY(!hint.contains(QStringLiteral("受信は済んでいる")));
    QVERIFY(!hint.contains(QStringLiteral("取りこぼし")));
    // The hint has to say both that body and attachments were not fetched and that 90 days of mail
    // follow with the next fetch.
    QVERIFY(hint.contains(QStringLiteral("本文・添付は取得していません")));
    QVERIFY(hint.contains(QStringLiteral("過去90日分のメールが次回の受信で届きます")));
}

void PendingPageTest::a_permit_says_when_the_mail_arrives_and_offers_to_fetch_now()
{
    struct Case
    {
        const char* name;
        // The action under test. It also gets the prompts, because the bulk permit asks a question
        // that must be answered.
        std::function<void(gui::PendingPage&, Prompts&)> act;
        QString notice; // empty: no notice
    };
    // Clicks the permit or dismiss button of the row with this address. It returns right after the
    // click, since the click refreshes the rows that the loop is walking through. QFAIL leaves
    // only the lambda, but the test is marked as failed.
    const auto click_row = [](gui::PendingPage& page, const QString& address, bool permit) {
        for (const gui::PendingPage::Row& row : page.rows()) {
            if (row.address == address) {
                QTest::mouseClick(permit ? row.permit : row.dismiss, Qt::LeftButton);
                return;
            }
        }
        QFAIL("row not listed");
    };
    // The end shared by both notices. Only the start differs: the address for a single permit, the
    // domain with its "@" for a bulk permit.
    const QString arrives = QStringLiteral("この差出人の過去90日分のメールは次回の受信で届きます。");
    const std::vector<Case> cases = {
        {"permit one",
         [&](gui::PendingPage& page, Prompts&) { click_row(page, QStringLiteral("a@shop.example"), true); },
         QStringLiteral("a@shop.example を許可しました。") + arrives},
        {"bulk permit",
         [](gui::PendingPage& page, Prompts& prompts) {
             // The answer must be set before the click, because the question opens and is answered
             // while the click is being handled.
             prompts.answer(QStringLiteral("yes"));
             QTest::mouseClick(page.bulk_button(), Qt::LeftButton);
         },
         QStringLiteral("@shop.example を許可しました。") + arrives},
        {"bulk permit answered no",
         [](gui::PendingPage& page, Prompts& prompts) {
             prompts.answer(QStringLiteral("no"));
             QTest::mouseClick(page.bulk_button(), Qt::LeftButton);
         },
         QString()},
        {"dismiss",
         [&](gui::PendingPage& page, Prompts&) { click_row(page, QStringLiteral("a@shop.example"), false); },
         QString()},
    };
    for (const Case& c : cases) {
        m_data.reset();
        m_data = std::make_unique<DataDir>();
        const qint64 account = add_account(QStringLiteral("me@example.jp"));
        report(account, QStringLiteral("a@shop.example"));
        // Two senders of one domain are needed in every case here, as the bulk cases click a
        // button that is hidden otherwise.
        report(account, QStringLiteral("b@shop.example"));
        gui::AppState state;
        gui::PendingPage page(state);
        // The page is shown so that isVisible can confirm the notice later on.
        page.show();
        QVERIFY2(page.notice()->isHidden(), c.name);
        QSignalSpy fetch(&page, &gui::PendingPage::fetch_requested);
        Prompts prompts;
        c.act(page, prompts);
        if (c.notice.isEmpty()) {
            // Refusing the bulk permit or dismissing a sender permits nobody, so no mail is
            // announced.
            QVERIFY2(page.notice()->isHidden(), c.name);
            continue;
        }
        QVERIFY2(page.notice()->isVisible(), c.name);
        QCOMPARE(page.notice_label()->text(), c.notice);
        QCOMPARE(page.fetch_now_button()->text(), QStringLiteral("今すぐ受信"));
        QCOMPARE(fetch.count(), 0); // permitting fetches nothing by itself
        QTest::mouseClick(page.fetch_now_button(), Qt::LeftButton);
        // The page only emits the request; starting the fetch is left to whoever is connected to
        // the signal.
        QCOMPARE(fetch.count(), 1);
        // The notice goes away with the request, so the same offer cannot be clicked a second
        // time.
        QVERIFY2(page.notice()->isHidden(), c.name);
    }
}

// A long subject, a long address and a long folder path give up their width: the table never needs a
// horizontal scroll bar, and every row's buttons stay inside the visible area.
void PendingPageTest::long_texts_keep_the_buttons_in_view()
{
    const qint64 account = add_account(QStringLiteral("me@example.jp"));
    // The 40 letters lengthen the local part, giving an address with few places where a line could
    // break.
    const QString long_address = QStringLiteral("a-very-long-local-part-of-an-address-%1@sub.shop.example")
                                     .arg(QString(40, QLatin1Char('x')));
    report(account, long_address, QStringLiteral("とても長い差出人の表示名").repeated(4),
           QStringLiteral("件名がとても長いお知らせ ").repeated(20));
    // One unbroken run of letters, unlike the subject above with its spaces: a label that can only
    // wrap at spaces would demand the full width here.
    report(account, QStringLiteral("b@shop.example"), std::nullopt,
           QStringLiteral("NoSpacesAtAll").repeated(30));
    const qint64 root = store::create_folder(QStringLiteral("とても長いフォルダの名前").repeated(4));
    store::create_folder(QStringLiteral("さらに長いサブフォルダの名前").repeated(4), root);
    gui::AppState state;
    gui::PendingPage page(state);
    page.resize(860, 560); // the page's share of the window at its minimum size
    page.show();
    // Positions and sizes are measured below, so the window must be on screen with its layout
    // applied first.
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    auto* scroll = page.findChild<QScrollArea*>();
    QVERIFY(scroll != nullptr);
    QVERIFY(!scroll->horizontalScrollBar()->isVisible());
    const QRect visible = scroll->viewport()->rect();
    for (const gui::PendingPage::Row& row : page.rows()) {
        for (QWidget* control : std::initializer_list<QWidget*>{row.folder, row.permit, row.dismiss}) {
            // The control's position is converted to the viewport's coordinates, the same ones as
            // the visible rectangle, however deeply the control is nested.
            const QRect at(control->mapTo(scroll->viewport(), QPoint(0, 0)), control->size());
            // contains checks all four edges, so a control that sticks out below fails just like
            // one beyond the right edge.
            QVERIFY2(visible.contains(at),
                     qPrintable(QStringLiteral("%1 of %2 at %3,%4 %5x%6 outside %7")
                                    .arg(control->metaObject()->className(), row.address)
                                    .arg(at.x())
                                    .arg(at.y())
                                    .arg(at.width())
                                    .arg(at.height())
                                    .arg(visible.width())));
        }
        // Being inside the visible area is not enough, since a button squeezed to a few pixels
        // would pass. It must also keep the width its text asks for.
        for (QPushButton* button : {row.permit, row.dismiss})
            QVERIFY2(button->width() >= button->sizeHint().width(), qPrintable(button->text()));
        // The whole text stays readable as the cell's tooltip.
        QCOMPARE(row.subject->toolTip(), row.subject->text());
    }
}

// The button starts the fetch the toolbar's button starts: all accounts, through the controller.
void PendingPageTest::fetch_now_in_the_window_starts_the_normal_fetch()
{
    const qint64 account = add_account(QStringLiteral("me@example.jp"));
    report(account, QStringLiteral("a@shop.example"));
    MainWindow w;
    // The scripted workers are in place before the first click, so a fetch started by mistake
    // would be counted too.
    ScriptedWorkers workers;
    QTest::mouseClick(w.sidebar()->pending_button(), Qt::LeftButton);
    gui::PendingPage* page = MainWindowProbe::pending_page(w);
    QTest::mouseClick(page->rows().at(0).permit, Qt::LeftButton);
    // Permitting by itself must not start a worker; only the button in the notice does.
    QCOMPARE(workers.count(), 0);
    QTest::mouseClick(page->fetch_now_button(), Qt::LeftButton);
    QCOMPARE(workers.count(), 1);
    // No list of ids means all accounts. A list holding just the permitted sender's account would
    // fail here.
    QCOMPARE(workers.ids(0), std::optional<QList<qint64>>());
    // The fetch must have ended before the test returns, because the workers and then the window
    // are destroyed at the end of this scope.
    QVERIFY(QTest::qWaitFor([&] { return !w.fetch_controller()->is_running(); }, 5000));
}

QTEST_MAIN(PendingPageTest)
#include "pending_page_test.moc"
