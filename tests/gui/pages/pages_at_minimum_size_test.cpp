// The pending senders and the sorting rules in the window at its minimum size, filled with long texts:
// every control of the page lies inside the area its scroll area shows, and no horizontal scroll bar
// is needed to reach one.
#include "gui/pages/pending_page.h"
#include "gui/pages/rules_page.h"
#include "gui_fixture.h"
#include "store/folders.h"
#include "store/permissions.h"
#include "store/screened_uids.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

using namespace gui_test;

namespace {

// The controls of the page that are shown but not fully inside the part of the page that can be seen
// without a horizontal scroll bar (that of their innermost scroll area, or the page itself).
QStringList controls_out_of_view(QWidget* page)
{
    QStringList out;
    for (QWidget* control : page->findChildren<QWidget*>()) {
        if (!control->isVisible() ||
            !(qobject_cast<QAbstractButton*>(control) || qobject_cast<QComboBox*>(control) ||
              qobject_cast<QLineEdit*>(control)))
            continue;
        QWidget* frame = page;
        for (QWidget* up = control->parentWidget(); up != page && up != nullptr; up = up->parentWidget()) {
            if (auto* scroll = qobject_cast<QScrollArea*>(up)) {
                frame = scroll->viewport();
                break;
            }
        }
        const QRect at(control->mapTo(frame, QPoint(0, 0)), control->size());
        // Squeezed is not reachable either: a button's text cut off, a keyword field a few letters wide.
        auto* edit = qobject_cast<QLineEdit*>(control);
        const int needed = edit != nullptr ? edit->fontMetrics().horizontalAdvance(edit->placeholderText())
                           : qobject_cast<QAbstractButton*>(control) != nullptr ? control->sizeHint().width()
                                                                                : 0;
        if (at.left() < 0 || at.right() > frame->width() - 1 || at.width() < needed)
            out << QStringLiteral("%1 \"%2\" x %3..%4 of %5")
                           .arg(QString::fromLatin1(control->metaObject()->className()),
                                control->property("text").toString())
                           .arg(at.left())
                           .arg(at.right())
                           .arg(frame->width()) +
                       (at.width() < needed ? QStringLiteral(", %1 wide of %2").arg(at.width()).arg(needed)
                                            : QString());
    }
    return out;
}

QStringList shown_horizontal_scroll_bars(QWidget* page)
{
    QStringList out;
    for (QScrollArea* scroll : page->findChildren<QScrollArea*>()) {
        if (scroll->isVisible() && scroll->horizontalScrollBar()->isVisible())
            out << scroll->accessibleName();
    }
    return out;
}

} // namespace

class PagesAtMinimumSizeTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init() { m_data = std::make_unique<DataDir>(); }
    void cleanup() { m_data.reset(); }

    void every_control_is_in_view_data();
    void every_control_is_in_view();

private:
    std::unique_ptr<DataDir> m_data;
};

void PagesAtMinimumSizeTest::every_control_is_in_view_data()
{
    QTest::addColumn<int>("page");
    QTest::addColumn<bool>("subfolder");
    QTest::newRow("pending senders") << static_cast<int>(gui::Page::Pending) << false;
    QTest::newRow("sorting rules") << static_cast<int>(gui::Page::Rules) << false;
    QTest::newRow("sorting rules of a subfolder") << static_cast<int>(gui::Page::Rules) << true;
}

void PagesAtMinimumSizeTest::every_control_is_in_view()
{
    QFETCH(int, page);
    QFETCH(bool, subfolder);
    const qint64 account = add_account(QStringLiteral("me@example.jp"));
    const QString long_name = QStringLiteral("取引先からの請求書と見積書をまとめるフォルダ");
    const qint64 root = store::create_folder(long_name);
    const qint64 sub =
        store::create_folder(QStringLiteral("サブフォルダの名前もとても長い場合の表示確認"), root);
    store::add_sender_to_folder(
        QStringLiteral("a-very-long-address-of-a-billing-department@accounting.example-corporation.co.jp"),
        QStringLiteral("とても長い表示名の経理部門"), root);
    store::add_subject_keyword(QStringLiteral("とても長い件名キーワードの例"));
    for (int i = 0; i < 3; ++i)
        store::upsert_pending_sender(
            account, QStringLiteral("sender-with-a-long-address-%1@mail.example-shop-online.co.jp").arg(i),
            QStringLiteral("ネットショップのお知らせ配信係"),
            QStringLiteral("【重要】ご注文いただいた商品の発送についてのご案内と今後のお届け予定 %1").arg(i),
            QStringLiteral("2024-05-10T09:30:00+09:00"));
    // A permitted sender's mail held back as forged, with every result in words.
    const QString forged =
        QStringLiteral("president-office-of-the-company@headquarters.example-corporation.co.jp");
    store::add_whitelist(forged);
    store::record_screened(account, 7,
                           {{1, forged, QStringLiteral("代表取締役社長室 秘書課"),
                             QStringLiteral("【至急】本日中にお振り込みをお願いしたい件について（社外秘）"),
                             timestamp::Timestamp::from_stored(QStringLiteral("2024-05-10T09:30:00+09:00")),
                             QString(), QStringLiteral("dmarc=fail spf=softfail dkim=temperror")}});

    MainWindow w;
    w.resize(w.minimumSize());
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QCOMPARE(w.size(), w.minimumSize());
    const auto shown = static_cast<gui::Page>(page);
    if (shown == gui::Page::Pending)
        QTest::mouseClick(w.sidebar()->pending_button(), Qt::LeftButton);
    else
        QTest::mouseClick(w.sidebar()->nav_button(shown), Qt::LeftButton);
    QWidget* current = MainWindowProbe::stack(w)->currentWidget();
    QCOMPARE(current, MainWindowProbe::page(w, shown));
    if (subfolder)
        MainWindowProbe::rules_page(w)->select_folder(sub);
    QTest::qWait(50); // the layouts settle

    QCOMPARE(shown_horizontal_scroll_bars(current), QStringList());
    QCOMPARE(controls_out_of_view(current), QStringList());
    // The page itself is inside the window.
    const QRect page_in_window(current->mapTo(&w, QPoint(0, 0)), current->size());
    QVERIFY(w.rect().contains(page_in_window));
}

QTEST_MAIN(PagesAtMinimumSizeTest)
#include "pages_at_minimum_size_test.moc"
