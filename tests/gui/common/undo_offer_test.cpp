// The status bar's offer to take back a permit or a dismissal: once only, the last offer only, for a
// few seconds; and in the window, a permit on the pending page taken back by the button or by Ctrl+Z.
#include "gui/common/undo_offer.h"
#include "gui_fixture.h"
#include "store/permissions.h"

#include <QLabel>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>

using namespace gui_test;

class UndoOfferTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init() { m_data = std::make_unique<DataDir>(); }
    void cleanup() { m_data.reset(); }

    void an_offer_runs_its_undo_once();
    void a_new_offer_replaces_the_shown_one();
    void the_offer_ends_when_its_time_is_up();
    void a_permit_in_the_window_is_taken_back_from_the_status_bar();

private:
    std::unique_ptr<DataDir> m_data;
};

void UndoOfferTest::an_offer_runs_its_undo_once()
{
    QWidget window;
    auto* offer = new gui::UndoOffer(&window);
    window.show();
    QVERIFY(offer->isHidden());
    int runs = 0;
    offer->offer(QStringLiteral("a@shop.example を許可しました"), [&] { ++runs; });
    QVERIFY(offer->isVisible());
    QCOMPARE(offer->label()->text(), QStringLiteral("a@shop.example を許可しました"));
    QCOMPARE(offer->button()->text(), QStringLiteral("元に戻す"));
    QCOMPARE(unnamed_controls(offer), QStringList());

    QTest::mouseClick(offer->button(), Qt::LeftButton);
    QCOMPARE(runs, 1);
    QVERIFY(offer->isHidden());
    QVERIFY(!offer->is_offered());
    offer->take_back();
    QCOMPARE(runs, 1);
}

void UndoOfferTest::a_new_offer_replaces_the_shown_one()
{
    gui::UndoOffer offer;
    QStringList ran;
    offer.offer(QStringLiteral("first"), [&] { ran << QStringLiteral("first"); });
    offer.offer(QStringLiteral("second"), [&] { ran << QStringLiteral("second"); });
    QCOMPARE(offer.label()->text(), QStringLiteral("second"));
    offer.take_back();
    QCOMPARE(ran, QStringList{QStringLiteral("second")});
}

void UndoOfferTest::the_offer_ends_when_its_time_is_up()
{
    QWidget window;
    auto* offer = new gui::UndoOffer(&window, 100);
    window.show();
    int runs = 0;
    offer->offer(QStringLiteral("a"), [&] { ++runs; });
    QTest::qWait(60);
    // A second offer starts the time anew.
    offer->offer(QStringLiteral("b"), [&] { ++runs; });
    QTest::qWait(60);
    QVERIFY(offer->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(offer->isHidden(), 2000);
    QVERIFY(!offer->is_offered());
    offer->take_back();
    QCOMPARE(runs, 0);
}

// The pending page's permit into a folder: the status bar offers to take it back, and either way of
// taking it back leaves the sender pending and unlisted again.
void UndoOfferTest::a_permit_in_the_window_is_taken_back_from_the_status_bar()
{
    for (const bool by_key : {false, true}) {
        cleanup();
        init();
        const qint64 account = add_account(QStringLiteral("me@example.jp"));
        store::upsert_pending_sender(account, QStringLiteral("a@shop.example"), QStringLiteral("ショップ"),
                                     QStringLiteral("件名"), QStringLiteral("2024-05-10T09:30:00+09:00"));
        MainWindow w;
        w.show();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        w.show_page(gui::Page::Pending);
        gui::PendingPage* page = w.pending_page();
        gui::UndoOffer* offer = w.undo_offer();
        QVERIFY(offer->isHidden());
        QCOMPARE(offer->parentWidget(), w.statusBar());

        page->rows().at(0).permit->click();
        QCOMPARE(store::get_all_whitelist().size(), std::size_t(1));
        QVERIFY(offer->isVisible());
        QCOMPARE(offer->label()->text(), QStringLiteral("a@shop.example を許可しました"));
        // A passing message of the status bar (a fetch's) leaves the offer in view.
        w.statusBar()->showMessage(QStringLiteral("受信中..."));
        QVERIFY(offer->isVisible());

        if (by_key)
            QTest::keyClick(&w, Qt::Key_Z, Qt::ControlModifier);
        else
            QTest::mouseClick(offer->button(), Qt::LeftButton);
        QVERIFY(store::get_all_whitelist().empty());
        QCOMPARE(page->rows().size(), std::size_t(1));
        QCOMPARE(page->rows().at(0).address, QStringLiteral("a@shop.example"));
        QVERIFY(offer->isHidden());
        // The sidebar's badge follows the announced change.
        QCOMPARE(w.sidebar()->pending_button()->text(), QStringLiteral("許可待ちの差出人  (1)"));
    }
}

QTEST_MAIN(UndoOfferTest)
#include "undo_offer_test.moc"
