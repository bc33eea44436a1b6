// The mail list over more mail than one page: the window reads the first page only, the rest comes as
// the list scrolls, and what works on rows (opening and marking read, read states, the drag payload, the
// filters, the counts, the current mail across a refresh, a failing read) works on every page.
#include "gui/mail/mime_types.h"
#include "gui_fixture.h"
#include "store/mails.h"
#include "store/schema.h"
#include "store/sqlite.h"
#include "support/mail_rows.h"

#include <QDateTime>
#include <QMimeData>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTest>
#include <memory>

using namespace gui_test;

class MailListPagesTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init() { m_data = std::make_unique<DataDir>(); }
    void cleanup() { m_data.reset(); }

    void the_window_reads_one_page_and_the_rest_as_the_list_scrolls();
    void rows_of_later_pages_work_like_the_first();
    void filters_and_counts_cover_every_page();
    void the_current_mail_stays_current_across_a_refresh();
    void a_failing_page_read_shows_the_error_and_keeps_the_rows();

private:
    std::unique_ptr<DataDir> m_data;
};

namespace {

constexpr int MAILS = 700;
const int PAGE = gui::MailListModel::PAGE_SIZE;

// `count` mails of one account, mail i received i minutes after 2024-01-01 (so the list shows them from
// the highest i down), every fourth read and every tenth with "請求" in the subject. Returns the ids by i.
std::vector<qint64> add_mails(int count)
{
    const qint64 account = add_account(QStringLiteral("me@example.jp"));
    store::Connection& db = store::get_connection();
    store::Transaction tx(db);
    test_support::MailInserter inserter(db);
    std::vector<qint64> ids;
    const QDateTime start(QDate(2024, 1, 1), QTime(0, 0));
    for (int i = 0; i < count; ++i) {
        ids.push_back(inserter.insert({
            .account_id = account,
            .uid = QString::number(i),
            .sender_address = QStringLiteral("a@x.example"),
            .subject = i % 10 == 0 ? QStringLiteral("請求 %1").arg(i) : QStringLiteral("件名 %1").arg(i),
            .received_at = start.addSecs(60 * i).toString(Qt::ISODate) + QStringLiteral("+09:00"),
            .body = QStringLiteral("本文"),
            .is_read = i % 4 == 0,
            .created_at = QStringLiteral("2024-01-01"),
        }));
    }
    tx.commit();
    return ids;
}

void scroll_to_end(MainWindow& w)
{
    gui::MailListView* list = w.mail_page()->list_column()->list();
    list->scrollToBottom();
    QCoreApplication::processEvents();
}

// The search text, listed at once (whether or not the box waits for a pause in typing).
void set_search(MainWindow& w, const QString& text)
{
    w.mail_page()->list_column()->search_edit()->setText(text);
    w.mail_page()->list_column()->refresh();
}

qint64 id_at(MainWindow& w, int row)
{
    return w.mail_page()
        ->list_column()
        ->model()
        ->index(row)
        .data(gui::MailListModel::MailIdRole)
        .toLongLong();
}

} // namespace

void MailListPagesTest::the_window_reads_one_page_and_the_rest_as_the_list_scrolls()
{
    const std::vector<qint64> ids = add_mails(MAILS);
    MainWindow w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    gui::MailListModel* model = w.mail_page()->list_column()->model();
    QCOMPARE(row_count(w), PAGE);
    QVERIFY(model->canFetchMore(QModelIndex()));
    QCOMPARE(id_at(w, 0), ids.back()); // newest first

    scroll_to_end(w);
    QCOMPARE(row_count(w), 2 * PAGE);
    scroll_to_end(w);
    QCOMPARE(row_count(w), MAILS);
    QVERIFY(!model->canFetchMore(QModelIndex()));
    // Every mail once, in the listing's order, across the page boundaries.
    for (int row = 0; row < MAILS; ++row)
        QCOMPARE(id_at(w, row), ids[static_cast<std::size_t>(MAILS - 1 - row)]);
}

void MailListPagesTest::rows_of_later_pages_work_like_the_first()
{
    const std::vector<qint64> ids = add_mails(MAILS);
    MainWindow w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    gui::MailListModel* model = w.mail_page()->list_column()->model();
    scroll_to_end(w);
    const int row = PAGE + 5; // mail 394: unread
    const qint64 mail = id_at(w, row);
    QVERIFY(row_bold(w, row));

    // Opening it shows it and marks it read, in the store and on its row.
    select_row(w, row);
    QCOMPARE(w.mail_page()->reading_pane()->current_mail(), std::optional<qint64>(mail));
    QCOMPARE(store::get_mail(mail)->is_read, 1);
    QVERIFY(!row_bold(w, row));

    // Read states changed elsewhere reach the rows of the later page too.
    const qint64 other = id_at(w, row + 1);
    store::mark_read(other);
    Q_EMIT w.app_state()->unread_changed();
    QVERIFY(!row_bold(w, row + 1));

    const std::unique_ptr<QMimeData> mime(model->mimeData({model->index(row), model->index(1)}));
    QCOMPARE(mime->data(gui::MIME_MAIL_IDS), gui::MailListModel::payload_for({mail, id_at(w, 1)}));
    QCOMPARE(model->row_of(mail), std::optional<int>(row));
}

void MailListPagesTest::filters_and_counts_cover_every_page()
{
    add_mails(MAILS);
    MainWindow w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // The counts are of all mail, not of the rows read.
    QCOMPARE(w.status_summary()->text(), QStringLiteral("未読 525 件 / 全 700 件"));

    set_search(w, QStringLiteral("請求"));
    QCOMPARE(row_count(w), MAILS / 10);
    QVERIFY(row_text(w, 0).contains(QStringLiteral("請求 690")));
    set_search(w, QString());
    QCOMPARE(row_count(w), PAGE);

    // All mail is of January 2024.
    w.mail_page()->list_column()->year_combo()->setCurrentIndex(1);
    w.mail_page()->list_column()->month_combo()->setCurrentIndex(1);
    QCOMPARE(row_count(w), PAGE);
    scroll_to_end(w);
    scroll_to_end(w);
    QCOMPARE(row_count(w), MAILS);
    w.mail_page()->list_column()->month_combo()->setCurrentIndex(2);
    QCOMPARE(row_count(w), 0);
}

void MailListPagesTest::the_current_mail_stays_current_across_a_refresh()
{
    add_mails(MAILS);
    MainWindow w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    select_row(w, 3);
    const qint64 mail = id_at(w, 3);
    QSignalSpy changed(w.mail_page()->list_column(), &gui::MailListColumn::current_mail_changed);

    // New mail arrives above it: the same mail stays current, one row further down, and is not shown anew.
    add_mail(store::get_mail(mail)->account_id, QStringLiteral("new"), QStringLiteral("b@x.example"),
             QString(), QStringLiteral("新着"), QStringLiteral("2030-01-01T00:00:00+09:00"));
    Q_EMIT w.app_state()->mail_changed();
    QCOMPARE(current_row(w), 4);
    QCOMPARE(id_at(w, 4), mail);
    QCOMPARE(changed.count(), 0);
    QCOMPARE(w.mail_page()->reading_pane()->current_mail(), std::optional<qint64>(mail));

    // A filter that leaves it out: no row is current, and no other mail became current.
    set_search(w, QStringLiteral("新着"));
    QCOMPARE(current_row(w), -1);
    QCOMPARE(changed.count(), 0);
}

void MailListPagesTest::a_failing_page_read_shows_the_error_and_keeps_the_rows()
{
    add_mails(MAILS);
    MainWindow w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    {
        store::Connection& db = store::get_connection();
        db.exec("DROP TABLE received_mails");
    }
    Prompts prompts;
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral(".+")));
    scroll_to_end(w);
    QCOMPARE(prompts.shown().size(), 1);
    QCOMPARE(prompts.shown()[0].kind, gui::PromptKind::Critical);
    QCOMPARE(row_count(w), PAGE);
    // No read is tried again at every scroll; the next refresh starts over.
    QVERIFY(!w.mail_page()->list_column()->model()->canFetchMore(QModelIndex()));
    scroll_to_end(w);
    QCOMPARE(prompts.shown().size(), 1);
}

QTEST_MAIN(MailListPagesTest)
#include "mail_list_pages_test.moc"
