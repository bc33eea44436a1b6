// The rows of mail held back as forged on the pending page: the mark, the server's results in plain
// words, and the two answers, each for its own message.
#include "gui/app_state.h"
#include "gui/pages/pending_page.h"
#include "gui_fixture.h"
#include "mail/auth_results.h"
#include "store/held_back.h"
#include "store/permissions.h"
#include "store/screened_uids.h"

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

using namespace gui_test;

namespace {

// init() puts this address on the whitelist, so mail from it shows up among the suspect rows and
// not in the list of pending senders.
const QString BOSS = QStringLiteral("boss@example.co.jp");

// The UID doubles as the day of the month: UID 6 becomes 2026-01-06T10:00:00, so a higher UID is
// also the newer mail. The pattern has room for one digit only, so keep UIDs between 1 and 9.
store::ScreenedMail held(quint64 uid, const QString& subject, const QString& suspicion)
{
    return {uid,
            BOSS,
            QStringLiteral("上司"),
            subject,
            timestamp::Timestamp::from_stored(QStringLiteral("2026-01-0%1T10:00:00").arg(uid)),
            QString(),
            suspicion};
}

QList<quint64> listed_uids(const gui::PendingPage& page)
{
    QList<quint64> uids;
    for (const gui::PendingPage::SuspectRow& row : page.suspect_rows())
        uids.append(row.uid);
    return uids;
}

} // namespace

class PendingSuspectRowsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        m_data = std::make_unique<DataDir>();
        m_account = add_account(QStringLiteral("held-back-rows@example.jp"));
        store::add_whitelist(BOSS);
        // The 7 has to match the one the tests later pass to get_taken_in_uids and
        // get_held_back_uids, or they would ask about other mail.
        store::record_screened(
            m_account, 7,
            {held(5, QStringLiteral("至急"), QStringLiteral("dmarc=fail spf=softfail dkim=none")),
             held(6, QStringLiteral("請求書"), QStringLiteral("spf=fail dkim=none"))});
        // An ordinary unknown sender, there to show that suspect rows and the answers to them
        // leave the normal pending list at one row.
        store::upsert_pending_sender(m_account, QStringLiteral("stranger@else.example"), std::nullopt,
                                     QStringLiteral("こんにちは"), QStringLiteral("2026-01-01T10:00:00"));
    }
    void cleanup() { m_data.reset(); }

    void rows_show_the_mark_and_the_results_in_plain_words();
    void take_in_and_dismiss_answer_for_their_own_message();
    void a_row_answers_for_the_server_folder_of_its_message();

private:
    std::unique_ptr<DataDir> m_data;
    qint64 m_account = 0;
};

void PendingSuspectRowsTest::rows_show_the_mark_and_the_results_in_plain_words()
{
    gui::AppState state;
    gui::PendingPage page(state);
    QCOMPARE(page.rows().size(), std::size_t(1)); // the stranger, as before
    // Newest first: UID 6 is dated 6 January and UID 5 the day before.
    QCOMPARE(listed_uids(page), (QList<quint64>{6, 5}));
    const gui::PendingPage::SuspectRow& newest = page.suspect_rows()[0];
    QCOMPARE(newest.mark->text(), QStringLiteral("なりすましの疑い"));
    QCOMPARE(newest.sender->text(), QStringLiteral("上司\n%1").arg(BOSS));
    QCOMPARE(newest.subject->text(), QStringLiteral("請求書"));
    // The expected words come from the same helper and could be empty on both sides; the check for
    // "SPF" below rules that out.
    QCOMPARE(newest.words->text(), mail::auth_summary_words(QStringLiteral("spf=fail dkim=none")));
    QVERIFY(newest.words->text().contains(QStringLiteral("SPF")));
    QCOMPARE(newest.take_in->text(), QStringLiteral("このメールを受け取る"));
    QCOMPARE(newest.dismiss->text(), QStringLiteral("受け取らない"));
    QCOMPARE(unnamed_controls(&page), QStringList());
}

void PendingSuspectRowsTest::take_in_and_dismiss_answer_for_their_own_message()
{
    gui::AppState state;
    gui::PendingPage page(state);
    QSignalSpy changed(&state, &gui::AppState::pending_changed);
    // Rows run newest first, so index 1 is UID 5 and index 0 is UID 6. Both pointers are taken
    // before the list changes, and the second is clicked after the first answer, so the row of UID
    // 6 must keep its button through that update.
    QPushButton* take_in_older = page.suspect_rows()[1].take_in;
    QPushButton* dismiss_newer = page.suspect_rows()[0].dismiss;
    // Another fetch holds back one more message meanwhile: the buttons keep their own rows' messages.
    store::record_screened(m_account, 7, {held(8, QStringLiteral("追加"), QStringLiteral("dmarc=fail"))});

    take_in_older->click();
    QCOMPARE(changed.count(), 1);
    QCOMPARE(store::get_taken_in_uids(m_account, 7), QSet<quint64>{5});
    // The answer also refreshes the list: 6 and 5 lose 5 and gain 8, which was recorded without
    // telling the page.
    QCOMPARE(listed_uids(page), (QList<quint64>{8, 6}));
    // The page is never shown here, so isVisible() would be false whatever the notice does;
    // isVisibleTo() asks about the notice relative to the page.
    QVERIFY(page.notice()->isVisibleTo(&page));
    QCOMPARE(page.notice_label()->text(), QStringLiteral("このメールは次回の受信で届きます。"));

    dismiss_newer->click();
    QCOMPARE(changed.count(), 2);
    QCOMPARE(listed_uids(page), QList<quint64>{8});
    // A dismissed message is still not read again.
    QCOMPARE(store::get_held_back_uids(m_account, 7),
             (QSet<QString>{QStringLiteral("6"), QStringLiteral("8")}));
    // The dismissal must not be recorded as a second acceptance: UID 5 is still the only one taken
    // in.
    QCOMPARE(store::get_taken_in_uids(m_account, 7), QSet<quint64>{5});
    QCOMPARE(page.rows().size(), std::size_t(1));
}

// UID 5 of the junk folder is held back too: its row's answer is for that folder's message, not INBOX's.
void PendingSuspectRowsTest::a_row_answers_for_the_server_folder_of_its_message()
{
    const QString junk = QStringLiteral("Junk");
    // UID 5 now exists twice for this account, once from init() and once under this mailbox, so
    // the UID alone no longer identifies a message.
    store::record_screened(m_account, 7, {held(5, QStringLiteral("迷惑"), QStringLiteral("dmarc=fail"))}, {},
                           store::SCREENED_WINDOW_DAYS, junk);
    gui::AppState state;
    gui::PendingPage page(state);
    QPushButton* take_in_junk = nullptr;
    for (const gui::PendingPage::SuspectRow& row : page.suspect_rows()) {
        if (row.mailbox == junk)
            take_in_junk = row.take_in;
    }
    // Ends the test here if no row carries the mailbox, before the null pointer is clicked.
    QVERIFY(take_in_junk);

    take_in_junk->click();
    QCOMPARE(store::get_taken_in_uids(m_account, 7, junk), QSet<quint64>{5});
    QVERIFY(store::get_taken_in_uids(m_account, 7).isEmpty());
    // The 5 that remains is the row from init(); a page that removed rows by UID alone would have
    // dropped both.
    QCOMPARE(listed_uids(page), (QList<quint64>{6, 5}));
}

QTEST_MAIN(PendingSuspectRowsTest)
#include "pending_suspect_rows_test.moc"
