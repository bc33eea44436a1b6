// The memory of refused mail: what one fetch writes for it, and when it is forgotten.
#include "store/accounts.h"
#include "store/mails.h"
#include "store/permissions.h"
#include "store/schema.h"
#include "store/screened_uids.h"
#include "store/sqlite.h"
#include "store/transfer.h"
#include "support/qt_print.h"
#include "support/store_rows.h"
#include "support/temp_data_dir.h"

#include <QDateTime>
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>

namespace {

using store::ScreenedMail;

// The UID also becomes the day of the date: "2" gives 2026-01-02T10:00:00. It must therefore be a
// single digit from 1 to 9, and a higher UID is later mail, which decides whose subject is the
// latest.
ScreenedMail refused(const QString& uid, const QString& sender,
                     const QString& subject = QStringLiteral("件名"), const QString& message_id = QString())
{
    return {uid.toULongLong(),
            sender,
            QStringLiteral("名前"),
            subject,
            timestamp::Timestamp::from_stored(QStringLiteral("2026-01-0%1T10:00:00").arg(uid)),
            message_id,
            QString()};
}

// Every remembered entry as "account|uid|sender", in account and UID order.
QStringList screened_rows()
{
    store::Connection& db = store::get_connection();
    // UIDs are stored as text, where "10" sorts before "9"; the cast puts them in numeric order.
    store::Statement query(db, "SELECT account_id, uid, sender_address FROM screened_uids"
                               " ORDER BY account_id, CAST(uid AS INTEGER)");
    QStringList rows;
    while (query.step())
        rows << QStringLiteral("%1|%2|%3").arg(query.int64(0)).arg(query.text(1), query.text(2));
    return rows;
}

// Every pending row as "account|address|count|latest subject".
QStringList pending_rows()
{
    store::Connection& db = store::get_connection();
    // Ordered by row id, so senders appear in the order they were first reported.
    store::Statement query(db, "SELECT account_id, sender_address, mail_count, latest_subject"
                               " FROM pending_senders ORDER BY id");
    QStringList rows;
    while (query.step())
        rows << QStringLiteral("%1|%2|%3|%4")
                    .arg(query.int64(0))
                    .arg(query.text(1))
                    .arg(query.int64(2))
                    .arg(query.text(3));
    return rows;
}

// Each test starts with one account and nothing screened for it.
class Screened : public test_support::StoreTest
{
protected:
    void SetUp() override
    {
        // This override replaces the base class's set-up, which therefore has to be called here,
        // ahead of the first write to the store.
        test_support::StoreTest::SetUp();
        m_account = test_support::insert_account(QStringLiteral("me@example.jp"));
    }
    // Also used as a source of an id that does not exist: a test that adds no second account can
    // take m_account + 1 for a deleted one.
    qint64 m_account = 0;
};

TEST_F(Screened, each_message_is_reported_once_however_often_it_is_screened)
{
    // The result is the number of messages newly remembered, not of those reported: UID 3 has no
    // sender and gets no pending row, yet it counts towards the 3.
    EXPECT_EQ(store::record_screened(m_account, 7,
                                     {refused("1", "spam@ads.example", "first"),
                                      refused("2", "spam@ads.example", "second"), refused("3", QString())}),
              3);
    // The same UIDs again (a run that read them once more, or one racing this one): no second report.
    EXPECT_EQ(store::record_screened(m_account, 7, {refused("2", "spam@ads.example", "again")}), 0);
    // Two messages counted, and the latest subject is that of UID 2. The repeated call leaves even
    // the subject alone: "again" does not replace "second".
    EXPECT_EQ(pending_rows(), QStringList{QStringLiteral("%1|spam@ads.example|2|second").arg(m_account)});
    EXPECT_EQ(screened_rows(), (QStringList{QStringLiteral("%1|1|spam@ads.example").arg(m_account),
                                            QStringLiteral("%1|2|spam@ads.example").arg(m_account),
                                            QStringLiteral("%1|3|").arg(m_account)}))
        << "a message without a readable sender is remembered without a report";
    EXPECT_EQ(store::get_screened_uids(m_account, 7), (QSet<QString>{"1", "2", "3"}));
    // UIDs mean something only under their UIDVALIDITY, so asking with 8 must not return those
    // recorded under 7.
    EXPECT_TRUE(store::get_screened_uids(m_account, 8).isEmpty());
}

// The fetch read the permissions when it began; what it writes is checked against them as they are now.
TEST_F(Screened, a_message_admitted_meanwhile_is_neither_reported_nor_remembered)
{
    store::add_whitelist(QStringLiteral("@corp.example"));
    store::add_subject_keyword(QStringLiteral("請求書"));
    // UID 1 is admitted by the domain entry, through a subdomain and in other capitals. UID 2 is
    // admitted by its subject, which contains the keyword. Only UID 3 is left, hence the result 1.
    EXPECT_EQ(store::record_screened(m_account, 7,
                                     {refused("1", "Boss@Mail.Corp.example"),
                                      refused("2", "shop@else.example", "今月の請求書"),
                                      refused("3", "stranger@else.example")}),
              1);
    EXPECT_EQ(screened_rows(), QStringList{QStringLiteral("%1|3|stranger@else.example").arg(m_account)});
    EXPECT_EQ(pending_rows(), QStringList{QStringLiteral("%1|stranger@else.example|1|件名").arg(m_account)});
}

TEST_F(Screened, nothing_is_written_for_an_account_deleted_meanwhile)
{
    // A fetch may still be running when its account is deleted. Both calls have to end quietly,
    // without an exception and without a row for the missing account.
    EXPECT_EQ(store::record_screened(m_account + 1, 7, {refused("1", "spam@ads.example")}), 0);
    EXPECT_FALSE(store::note_uid_validity(m_account + 1, 7));
    // The three counts are added up, so a stray row in any of the tables makes the result differ
    // from 0.
    EXPECT_EQ(test_support::scalar("SELECT (SELECT COUNT(*) FROM screened_uids) + (SELECT COUNT(*) FROM"
                                   " pending_senders) + (SELECT COUNT(*) FROM mailbox_validity)"),
              0);
}

TEST_F(Screened, entries_screened_before_the_window_are_dropped)
{
    store::record_screened(m_account, 7,
                           {refused("1", "old@ads.example"), refused("2", "recent@ads.example")});
    {
        store::Connection& db = store::get_connection();
        store::Statement age(db, "UPDATE screened_uids SET screened_at = ?1 WHERE uid = ?2");
        // Moves an entry into the past by rewriting its time. The statement is used twice, and
        // SQLite accepts new bindings only after the reset.
        const auto set_age = [&](const char* uid, int days) {
            age.bind(1, QDateTime::currentDateTime().addDays(-days).toString(Qt::ISODate));
            age.bind(2, QString::fromLatin1(uid));
            age.run();
            age.reset();
        };
        // One day on either side of a 90-day window: 91 days must go, 89 must stay.
        set_age("1", 91);
        set_age("2", 89);
    }
    // A fetch that refused nothing still has to drop what is too old, so the clean-up can't depend
    // on new entries.
    store::record_screened(m_account, 7, {});
    EXPECT_EQ(store::get_screened_uids(m_account, 7), QSet<QString>{"2"});
}

// A new UIDVALIDITY: the server's UIDs name other messages now, so the UIDs remembered for the account
// (screened and deleted) go; other accounts keep theirs.
TEST_F(Screened, a_new_uid_validity_forgets_the_accounts_screened_and_deleted_uids)
{
    // The second account has the same UIDs, sender and UIDVALIDITY, so only the account id can
    // keep its entries apart.
    const qint64 other = test_support::insert_account(QStringLiteral("other@example.jp"));
    EXPECT_FALSE(store::note_uid_validity(m_account, 7)) << "the first value is no change";
    EXPECT_FALSE(store::note_uid_validity(other, 7));
    store::record_screened(m_account, 7, {refused("1", "spam@ads.example")});
    store::record_screened(other, 7, {refused("1", "spam@ads.example")});
    for (const qint64 account : {m_account, other}) {
        const std::optional<qint64> id = store::save_mail(
            account, 5, QStringLiteral("a@example.jp"), QString(), QString(),
            timestamp::Timestamp::from_stored(QStringLiteral("2026-01-01T10:00:00")), QString(), false, {});
        // Deleting a stored mail is what puts its UID among the deleted ones, so UID 5 is saved
        // first and removed at once.
        store::delete_mail(*id);
    }
    // The value already recorded is no change and must forget nothing; the next line confirms that
    // UID 5 is still there.
    EXPECT_FALSE(store::note_uid_validity(m_account, 7));
    EXPECT_EQ(store::get_deleted_uids(m_account), QSet<QString>{"5"});

    EXPECT_TRUE(store::note_uid_validity(m_account, 8));
    EXPECT_TRUE(store::get_deleted_uids(m_account).isEmpty());
    EXPECT_EQ(screened_rows(), QStringList{QStringLiteral("%1|1|spam@ads.example").arg(other)});
    EXPECT_EQ(store::get_deleted_uids(other), QSet<QString>{"5"});
    // The second call with 8 returns false, so the first one recorded the new value. Otherwise
    // each fetch would forget the UIDs again.
    EXPECT_FALSE(store::note_uid_validity(m_account, 8));
}

// Mail stored with no UIDVALIDITY (before it was kept, or by save_mail) belongs to the one recorded at
// the last fetch, or to the first one given: a change then leaves it out of the UIDs skipped.
TEST_F(Screened, mail_stored_without_a_uid_validity_takes_the_recorded_one)
{
    const struct
    {
        const char* name;
        std::vector<qint64> noted; // given before the mail is stored
        qint64 next;               // given after
        // In the last row the mail is stored while 7 is recorded and so belongs to 7; under 8 its
        // UID names another message and must not be skipped. In the first row nothing is recorded
        // yet, and the mail takes the 8 that comes next.
        QSet<QString> skipped;     // the stored UIDs under `next`
    } rows[] = {
        {"first fetch", {}, 8, {"5"}},
        {"same as recorded", {7}, 7, {"5"}},
        {"changed since recorded", {7}, 8, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const qint64 account = test_support::insert_account(
            QString::fromLatin1(row.name).replace(QLatin1Char(' '), QLatin1Char('-')) +
            QStringLiteral("@example.jp"));
        for (const qint64 validity : row.noted)
            store::note_uid_validity(account, validity);
        store::save_mail(account, 5, QStringLiteral("a@example.jp"), QString(), QString(),
                         timestamp::Timestamp::from_stored(QStringLiteral("2026-01-01T10:00:00")), QString(),
                         false, {});
        store::note_uid_validity(account, row.next);
        EXPECT_EQ(store::get_seen_uids(account, row.next), row.skipped);
        // Asked without a UIDVALIDITY, the stored UID is returned in all three rows, so the
        // difference above comes from the value and not from the mail being lost.
        EXPECT_EQ(store::get_seen_uids(account), QSet<QString>{"5"});
    }
}

// Covers the two tables a fetch fills even when no mail is stored, so the account has rows there
// to leave behind.
TEST_F(Screened, go_with_their_account)
{
    store::note_uid_validity(m_account, 7);
    store::record_screened(m_account, 7, {refused("1", "spam@ads.example")});
    store::delete_account(m_account);
    EXPECT_EQ(test_support::scalar("SELECT (SELECT COUNT(*) FROM screened_uids) + (SELECT COUNT(*) FROM"
                                   " mailbox_validity)"),
              0);
}

// ---- What a change of the permissions forgets --------------------------------------------------------

struct ForgetCase
{
    const char* name;
    // A function and not a result, since the table of cases is built before any store exists; the
    // test calls it once the mail is recorded.
    std::function<void()> change;
    QStringList kept; // senders still remembered, in UID order
};

void PrintTo(const ForgetCase& row, std::ostream* out)
{
    *out << row.name;
}

// Screened is already a GoogleTest fixture, so only the parameter part is added; TestWithParam
// would bring in the test base class a second time.
class ScreenedForget : public Screened, public testing::WithParamInterface<ForgetCase>
{
};

TEST_P(ScreenedForget, forgets_the_senders_now_admitted)
{
    const qint64 other = test_support::insert_account(QStringLiteral("other@example.jp"));
    // UIDs 1 to 4 in this order: the plain address, a subdomain, a domain that merely ends in the
    // same letters, and the first address in other capitals.
    const QStringList senders{"taro@corp.example", "hanako@mail.corp.example", "x@xcorp.example",
                              "Taro@Corp.Example"};
    std::vector<ScreenedMail> mails;
    for (int i = 0; i < senders.size(); ++i)
        mails.push_back(refused(QString::number(i + 1), senders[i]));
    store::record_screened(m_account, 7, mails);
    // The permissions hold for all accounts, so the same sender under another account has to be
    // released as well.
    store::record_screened(other, 7, {refused("9", "taro@corp.example")});

    GetParam().change();

    // What the next fetch still skips: a released entry is read again.
    QStringList kept;
    store::Connection& db = store::get_connection();
    // A released entry may stay in the table with UIDVALIDITY 0, which keeps it from being
    // skipped; the condition leaves such entries out.
    store::Statement query(db, "SELECT sender_address FROM screened_uids WHERE uid_validity <> 0"
                               " ORDER BY account_id, CAST(uid AS INTEGER)");
    while (query.step())
        kept << query.text(0);
    EXPECT_EQ(kept, GetParam().kept);
}

// The address entry is trimmed and matched without regard to case, so it releases UIDs 1, 4 and
// the other account's 9. The domain entry releases UID 2 as well but not xcorp.example. Permitting
// hanako releases UID 2 alone, and the other account's entry comes last. A keyword or an import
// releases all five entries, whoever sent them.
const ForgetCase FORGET_CASES[] = {
    {"address_entry_any_case",
     [] { store::add_whitelist(QStringLiteral(" TARO@corp.example ")); },
     {"hanako@mail.corp.example", "x@xcorp.example"}},
    {"domain_entry_with_subdomains",
     [] { store::add_whitelist(QStringLiteral("@corp.example")); },
     {"x@xcorp.example"}},
    {"entry_made_when_permitting_from_a_list",
     [] { store::allow_pending_sender(QStringLiteral("hanako@mail.corp.example"), QString(), std::nullopt); },
     {"taro@corp.example", "x@xcorp.example", "Taro@Corp.Example", "taro@corp.example"}},
    {"subject_keyword", [] { store::add_subject_keyword(QStringLiteral("請求書")); }, {}},
    {"imported_settings",
     [] { store::import_settings(nlohmann::ordered_json::parse(R"({"whitelist": []})")); },
     {}},
};
INSTANTIATE_TEST_SUITE_P(Screened, ScreenedForget, testing::ValuesIn(FORGET_CASES),
                         [](const auto& row) { return std::string(row.param.name); });

// ---- Counting once through a change of the permissions -----------------------------------------------

// A keyword or imported settings make the next fetch read the refused headers again; what stays refused
// must not count again, with or without a Message-ID. What the change admits is stored by that fetch,
// and the wait of its sender ends.
struct RecountCase
{
    const char* name;
    std::function<void()> change;
    std::vector<quint64> admitted; // UIDs the next fetch permits
    QStringList pending;           // "address|count" after the next fetch
};

void PrintTo(const RecountCase& row, std::ostream* out)
{
    *out << row.name;
}

// Runs each case through two fetches with the change of permissions between them.
class ScreenedRecount : public Screened, public testing::WithParamInterface<RecountCase>
{
};

TEST_P(ScreenedRecount, a_message_screened_again_counts_once)
{
    // UIDs 1 and 2 have the same sender and subject, and only the first has a Message-ID, so both
    // ways of recognising a message seen before are needed to avoid a second count.
    const std::vector<ScreenedMail> mails = {
        refused("1", "spam@ads.example", "セール", QStringLiteral("<1@ads.example>")),
        refused("2", "spam@ads.example", "セール"),
        refused("3", "shop@else.example", "ご請求のお知らせ"),
        refused("4", "shop@else.example", "新商品"),
    };
    store::record_screened(m_account, 7, mails);
    GetParam().change();
    EXPECT_TRUE(store::get_screened_uids(m_account, 7).isEmpty()) << "the change reads every header again";

    // What the second fetch still refuses: all four messages less the admitted UIDs. With {3}
    // admitted, UIDs 1, 2 and 4 remain.
    std::vector<ScreenedMail> refused_again;
    for (const ScreenedMail& mail : mails) {
        if (std::find(GetParam().admitted.begin(), GetParam().admitted.end(), mail.uid) ==
            GetParam().admitted.end())
            refused_again.push_back(mail);
    }
    // The admitted UIDs are handed over too, so the store can end the wait of their senders. The
    // result is 0 because none of the refused is new.
    EXPECT_EQ(store::record_screened(m_account, 7, refused_again, GetParam().admitted), 0);
    QStringList pending;
    for (const QString& row : pending_rows())
        pending << row.section('|', 1, 2);
    EXPECT_EQ(pending, GetParam().pending);
    std::vector<QString> skipped;
    for (const ScreenedMail& mail : refused_again)
        skipped.push_back(QString::number(mail.uid));
    EXPECT_EQ(store::get_screened_uids(m_account, 7), QSet<QString>(skipped.begin(), skipped.end()))
        << "the refused are skipped again, the admitted are not remembered";
}

// 請求書 does not occur in ご請求のお知らせ, so the first keyword admits nothing and both senders keep their
// count of 2. ご請求 does occur there and admits UID 3. The pending row of its sender then goes
// entirely, although UID 4 from the same address is refused again.
const RecountCase RECOUNT_CASES[] = {
    {"keyword_admitting_nothing",
     [] { store::add_subject_keyword(QStringLiteral("請求書")); },
     {},
     {"spam@ads.example|2", "shop@else.example|2"}},
    {"keyword_admitting_an_older_subject",
     [] { store::add_subject_keyword(QStringLiteral("ご請求")); },
     {3},
     {"spam@ads.example|2"}},
    {"imported_settings",
     [] { store::import_settings(nlohmann::ordered_json::parse(R"({"whitelist": []})")); },
     {},
     {"spam@ads.example|2", "shop@else.example|2"}},
};
INSTANTIATE_TEST_SUITE_P(Screened, ScreenedRecount, testing::ValuesIn(RECOUNT_CASES),
                         [](const auto& row) { return std::string(row.param.name); });

} // namespace
