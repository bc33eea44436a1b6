// The dismissed senders under the pending list: what each row shows, folding, 元に戻す and 許可, and
// the names a screen reader reads.
#include "gui/app_state.h"
#include "gui/pages/dismissed_senders_section.h"
#include "gui/pages/pending_page.h"
#include "gui_fixture.h"
#include "store/permissions.h"

#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTest>
#include <algorithm>
#include <functional>

using namespace gui_test;

namespace {

// Exercises the pending page and its section of dismissed senders on rows put straight into the
// store, with no server involved. A click on a pending row moves the sender down into the section,
// and a click there moves it back or onto the whitelist; the tests read both lists, the whitelist
// and the signals to see that they agree. The helpers turn rows into plain strings, so that a
// comparison covers the whole list and not just one sender. The page is shown in both tests
// because visibility is checked.
QStringList listed(const gui::PendingPage& page)
{
    QStringList out;
    for (const gui::PendingPage::Row& row : page.rows())
        out.append(QStringLiteral("%1 %2").arg(row.address, row.count->text()));
    return out;
}

QStringList dismissed(const gui::PendingPage& page)
{
    QStringList out;
    for (const gui::DismissedSendersSection::Row& row : page.dismissed_section()->rows())
        out.append(row.address);
    return out;
}

// Returns right after the click, because dismissing takes the row out of the list being walked. An
// address that is not listed fails the test instead of passing silently.
void dismiss_row(gui::PendingPage& page, const QString& address)
{
    for (const gui::PendingPage::Row& row : page.rows()) {
        if (row.address == address) {
            row.dismiss->click();
            return;
        }
    }
    QFAIL(qPrintable(address + QStringLiteral(" not listed")));
}

} // namespace

class DismissedSendersTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The first sender is entered twice and the second once, which gives the counts 2 and 1. The
    // second has no display name, so that the form without one is covered too.
    void init()
    {
        m_data = std::make_unique<DataDir>();
        const qint64 account = add_account(QStringLiteral("me@example.jp"));
        store::upsert_pending_sender(account, QStringLiteral("ads@shop.example"), QStringLiteral("広告"),
                                     QStringLiteral("セール"), QStringLiteral("2024-05-10T09:30:00+09:00"));
        store::upsert_pending_sender(account, QStringLiteral("ads@shop.example"), QStringLiteral("広告"),
                                     QStringLiteral("セール"), QStringLiteral("2024-05-11T18:05:00+09:00"));
        store::upsert_pending_sender(account, QStringLiteral("news@paper.example"), std::nullopt,
                                     QStringLiteral("朝刊"), QStringLiteral("2024-05-09T07:00:00+09:00"));
    }
    void cleanup() { m_data.reset(); }

    void dismissed_senders_are_listed_with_their_last_mail_and_count();
    void a_dismissed_sender_is_restored_or_permitted();

private:
    std::unique_ptr<DataDir> m_data;
};

void DismissedSendersTest::dismissed_senders_are_listed_with_their_last_mail_and_count()
{
    gui::AppState state;
    gui::PendingPage page(state);
    page.show();
    gui::DismissedSendersSection* section = page.dismissed_section();
    // isHidden() looks at the section's own flag, so it is not true merely because some parent is
    // hidden.
    QVERIFY(section->isHidden()); // nobody dismissed yet

    dismiss_row(page, QStringLiteral("ads@shop.example"));
    dismiss_row(page, QStringLiteral("news@paper.example"));
    QVERIFY(page.rows().empty());
    QVERIFY(section->isVisible());
    QCOMPARE(section->toggle()->text(), QStringLiteral("表示しないことにした差出人（2）"));
    QCOMPARE(section->toggle()->accessibleName(), section->toggle()->text());
    // The policy is a set of flags, so the Tab bit is tested alone; without it the list could not
    // be unfolded by keyboard.
    QVERIFY(section->toggle()->focusPolicy() & Qt::TabFocus);
    QVERIFY(section->list()->isHidden()); // folded until asked for

    QTest::mouseClick(section->toggle(), Qt::LeftButton);
    QVERIFY(section->list()->isVisible());
    QCOMPARE(section->list()->accessibleName(), QStringLiteral("表示しないことにした差出人の一覧"));
    QCOMPARE(section->rows().size(), std::size_t(2));
    // This reference points into the section's rows, so it is used only before the refresh further
    // down.
    const gui::DismissedSendersSection::Row& ads = section->rows()[0];
    QCOMPARE(ads.sender->text(), QStringLiteral("広告 <ads@shop.example>"));
    // The later of the two stored times is shown, cut to the minute: 2024-05-11T18:05:00+09:00
    // becomes 2024-05-11 18:05.
    QCOMPARE(ads.latest->text(), QStringLiteral("2024-05-11 18:05"));
    QCOMPARE(ads.count->text(), QStringLiteral("2"));
    QCOMPARE(ads.restore->text(), QStringLiteral("元に戻す"));
    QCOMPARE(ads.permit->text(), QStringLiteral("許可"));
    // The tooltip names the receiving account, which the row's texts checked above do not show.
    QVERIFY(ads.sender->toolTip().contains(QStringLiteral("me@example.jp")));
    // Without a display name the address stands alone, with no angle brackets.
    QCOMPARE(section->rows()[1].sender->text(), QStringLiteral("news@paper.example"));
    QCOMPARE(unnamed_controls(&page), QStringList());

    // Unfolded stays unfolded through a refresh.
    page.refresh();
    QVERIFY(section->toggle()->isChecked());
    QVERIFY(section->list()->isVisible());
}

void DismissedSendersTest::a_dismissed_sender_is_restored_or_permitted()
{
    // One case per button. The fields after the flag are what must be left once it is clicked:
    // pending rows, whitelisted addresses, undo offers and whether the notice shows.
    struct Case
    {
        const char* name;
        bool permit; // else 元に戻す
        QStringList pending;
        QStringList whitelist;
        QStringList offers;
        bool notice;
    };
    const std::vector<Case> cases = {
        // Back as it was, with the mail counted before the dismissal.
        {"restore", false, {QStringLiteral("ads@shop.example 2")}, {}, {}, false},
        {"permit",
         true,
         {},
         {QStringLiteral("ads@shop.example")},
         {QStringLiteral("ads@shop.example を許可しました")},
         true},
    };
    for (const Case& c : cases) {
        // Qt Test calls init only once for this function, so each case renews the data itself. The
        // old DataDir is dropped first so that it and the new one never exist at the same time.
        cleanup();
        init();
        gui::AppState state;
        gui::PendingPage page(state);
        page.show();
        dismiss_row(page, QStringLiteral("ads@shop.example"));
        QStringList offers;
        // The connection and the spy below come after the dismissal, so that they record only what
        // the click under test causes.
        connect(&page, &gui::PendingPage::undo_offered, this,
                [&](const QString& text, const std::function<void()>&) { offers.append(text); });
        QSignalSpy changed(&state, &gui::AppState::pending_changed);
        QCOMPARE(dismissed(page), QStringList{QStringLiteral("ads@shop.example")});
        const gui::DismissedSendersSection::Row& row = page.dismissed_section()->rows().at(0);
        (c.permit ? row.permit : row.restore)->click();

        // The other sender is never touched and must stay in both cases: restore expects ads with
        // 2 and news with 1, permit expects news alone.
        QStringList pending = c.pending;
        pending.append(QStringLiteral("news@paper.example 1"));
        // Both sides are sorted, so the test does not fix the place at which a restored sender
        // comes back.
        std::sort(pending.begin(), pending.end());
        QStringList shown = listed(page);
        std::sort(shown.begin(), shown.end());
        QCOMPARE(shown, pending);
        QStringList entries;
        for (const store::WhitelistEntry& entry : store::get_all_whitelist())
            entries.append(entry.address);
        QCOMPARE(entries, c.whitelist);
        QCOMPARE(dismissed(page), QStringList());
        // The only dismissed sender has left, so the whole section has to disappear again, as it
        // was before the first dismissal.
        QVERIFY2(page.dismissed_section()->isHidden(), c.name);
        // One click must announce exactly one change, even though a permit touches both the sender
        // and the whitelist.
        QCOMPARE(changed.count(), 1);
        QCOMPARE(offers, c.offers);
        QCOMPARE(page.notice()->isVisible(), c.notice);
    }
}

QTEST_MAIN(DismissedSendersTest)
#include "dismissed_senders_test.moc"
