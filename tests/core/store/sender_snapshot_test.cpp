// Undo of permits and dismissals: a snapshot taken before the write and restored after it gives back
// exactly the rows the write changed, and nothing else; the dismissed senders and their restoring.
#include "store/folders.h"
#include "store/permissions.h"
#include "store/schema.h"
#include "store/screened_uids.h"
#include "store/sender_snapshot.h"
#include "store/sqlite.h"
#include "support/qt_print.h"
#include "support/store_rows.h"
#include "support/temp_data_dir.h"

#include <functional>
#include <gtest/gtest.h>

namespace {

using test_support::insert_account;
using test_support::insert_folder;
using test_support::insert_whitelist;

// Every row of the tables a permit or a dismissal may change, column by column ("∅" for NULL), sorted:
// rows equal in their first columns (one UID in two server folders) come in no fixed order.
QStringList sender_tables()
{
    QStringList out;
    for (const char* table :
         {"whitelist", "whitelist_folders", "pending_senders", "screened_uids", "screened_message_ids"}) {
        store::Connection& db = store::get_connection();
        const QByteArray sql = QByteArray("SELECT * FROM ") + table + " ORDER BY 1, 2";
        store::Statement query(db, sql.constData());
        while (query.step()) {
            QStringList cells{QString::fromLatin1(table)};
            for (int column = 0; column < query.column_count(); ++column)
                cells << (query.is_null(column) ? QStringLiteral("∅") : query.text(column));
            out << cells.join(QLatin1Char('|'));
        }
    }
    out.sort();
    return out;
}

store::ScreenedMail refused(quint64 uid, const QString& sender, const QString& message_id)
{
    return {uid,
            sender,
            QStringLiteral("名前"),
            QStringLiteral("件名"),
            timestamp::Timestamp::from_stored(QStringLiteral("2026-01-02T10:00:00+09:00")),
            message_id,
            QString()};
}

qint64 pending_id(qint64 account, const QString& address)
{
    store::Connection& db = store::get_connection();
    store::Statement query(db,
                           "SELECT id FROM pending_senders WHERE account_id = ?1 AND sender_address = ?2");
    query.bind(1, account);
    query.bind(2, address);
    EXPECT_TRUE(query.step()) << address.toStdString();
    return query.int64(0);
}

void report(qint64 account, const QString& address)
{
    store::upsert_pending_sender(account, address, std::nullopt, QStringLiteral("件名"),
                                 QStringLiteral("2026-01-03T10:00:00+09:00"));
}

void permit(const QString& address, const QString& name = QString(),
            std::optional<qint64> folder = std::nullopt)
{
    store::allow_pending_sender(address, name, folder);
}

qint64 rows_of_account(const char* table, qint64 account)
{
    store::Connection& db = store::get_connection();
    const QByteArray sql = QByteArray("SELECT COUNT(*) FROM ") + table + " WHERE account_id = ?1";
    store::Statement query(db, sql.constData());
    query.bind(1, account);
    query.step();
    return query.int64(0);
}

struct Ids
{
    qint64 first = 0;
    qint64 second = 0;
    qint64 work = 0;
    qint64 shop = 0;
};

// Two accounts; a domain entry with a folder and a listed address with one; pending senders under a
// domain, its subdomain and a look-alike domain, one of them also dismissed under the second account;
// screened UIDs and counted Message-IDs of two of them, one UID also screened in the junk folder (a copy
// of the same message there).
class SenderUndo : public test_support::StoreTest
{
protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        m_ids.first = insert_account(QStringLiteral("first@example.jp"));
        m_ids.second = insert_account(QStringLiteral("second@example.jp"));
        m_ids.work = insert_folder(QStringLiteral("仕事"));
        m_ids.shop = insert_folder(QStringLiteral("買い物"));
        insert_whitelist(QStringLiteral("@corp.example"), std::nullopt, m_ids.work);
        insert_whitelist(QStringLiteral("known@x.jp"), QString(), m_ids.work);
        store::record_screened(m_ids.first, 7,
                               {refused(1, QStringLiteral("taro@shop.example"), QStringLiteral("<1@shop>")),
                                refused(2, QStringLiteral("taro@shop.example"), QStringLiteral("<2@shop>")),
                                refused(3, QStringLiteral("hanako@shop.example"), QString())});
        store::record_screened(m_ids.first, 7,
                               {refused(1, QStringLiteral("taro@shop.example"), QStringLiteral("<1@shop>"))},
                               {}, store::SCREENED_WINDOW_DAYS, QStringLiteral("Junk"));
        store::record_screened(m_ids.second, 9,
                               {refused(1, QStringLiteral("Taro@Shop.example"), QStringLiteral("<1@shop>"))});
        store::dismiss_pending_sender(pending_id(m_ids.second, QStringLiteral("Taro@Shop.example")));
        report(m_ids.first, QStringLiteral("c@sub.shop.example"));
        report(m_ids.first, QStringLiteral("d@notshop.example"));
    }

    Ids m_ids;
};

struct UndoCase
{
    const char* name;
    std::function<store::SnapshotScope(const Ids&)> scope;
    std::function<void(const Ids&)> write;
};

store::SnapshotScope entries(const QStringList& list)
{
    return {list, {}};
}

const UndoCase UNDO_CASES[] = {
    {"permit_an_address", [](const Ids&) { return entries({"taro@shop.example"}); },
     [](const Ids&) { permit("taro@shop.example", "太郎"); }},
    {"permit_into_a_folder", [](const Ids&) { return entries({"taro@shop.example"}); },
     [](const Ids& ids) { permit("taro@shop.example", QString(), ids.shop); }},
    // The records differ in letter case from the entry; all of them go with the permit and come back.
    {"permit_in_other_letter_case", [](const Ids&) { return entries({"TARO@shop.EXAMPLE"}); },
     [](const Ids&) { permit("TARO@shop.EXAMPLE"); }},
    // Subdomain senders go with the domain's permit; the look-alike domain is no part of it.
    {"permit_a_domain", [](const Ids&) { return entries({"@shop.example"}); },
     [](const Ids&) { permit("@shop.example"); }},
    // The new entry takes the folder of the domain entry that covers it.
    {"permit_under_a_domain_with_a_folder", [](const Ids&) { return entries({"new@corp.example"}); },
     [](const Ids&) { permit("new@corp.example"); }},
    // A listed entry without a name gets one and another folder; both come back as they were.
    {"permit_a_listed_address", [](const Ids&) { return entries({"known@x.jp"}); },
     [](const Ids& ids) { permit("known@x.jp", "新しい名前", ids.shop); }},
    {"permit_several_one_of_them_twice",
     [](const Ids&) {
         return entries({"taro@shop.example", "hanako@shop.example", "Taro@Shop.example"});
     },
     [](const Ids& ids) {
         for (const char* address : {"taro@shop.example", "hanako@shop.example", "Taro@Shop.example"})
             permit(QString::fromUtf8(address), QString(), ids.work);
     }},
    {"dismiss_one_record",
     [](const Ids& ids) {
         return store::SnapshotScope{{}, {pending_id(ids.first, "taro@shop.example")}};
     },
     [](const Ids& ids) { store::dismiss_pending_sender(pending_id(ids.first, "taro@shop.example")); }},
    {"dismiss_several_records",
     [](const Ids& ids) {
         return store::SnapshotScope{
             {}, {pending_id(ids.first, "hanako@shop.example"), pending_id(ids.first, "d@notshop.example")}};
     },
     [](const Ids& ids) {
         for (const char* address : {"hanako@shop.example", "d@notshop.example"})
             store::dismiss_pending_sender(pending_id(ids.first, QString::fromUtf8(address)));
     }},
};

void PrintTo(const UndoCase& row, std::ostream* os)
{
    *os << row.name;
}

class SenderUndoCases : public SenderUndo, public testing::WithParamInterface<UndoCase>
{
};

TEST_P(SenderUndoCases, restore_gives_back_every_row_the_write_changed)
{
    const QStringList before = sender_tables();
    const store::SenderSnapshot snapshot = store::take_sender_snapshot(GetParam().scope(m_ids));
    GetParam().write(m_ids);
    ASSERT_NE(sender_tables(), before); // the write did change something to take back

    store::restore_sender_snapshot(snapshot);
    EXPECT_EQ(sender_tables(), before);
}

INSTANTIATE_TEST_SUITE_P(Store, SenderUndoCases, testing::ValuesIn(UNDO_CASES),
                         [](const auto& row) { return std::string(row.param.name); });

// Only the snapshot's senders are put back: what else changed after the write stays changed.
TEST_F(SenderUndo, restore_leaves_other_senders_as_they_are_now)
{
    const store::SenderSnapshot snapshot =
        store::take_sender_snapshot({{QStringLiteral("taro@shop.example")}, {}});
    permit(QStringLiteral("taro@shop.example"));
    report(m_ids.first, QStringLiteral("d@notshop.example"));
    permit(QStringLiteral("hanako@shop.example"));
    const QStringList others_now = sender_tables().filter(QStringLiteral("hanako"));

    store::restore_sender_snapshot(snapshot);

    EXPECT_EQ(sender_tables().filter(QStringLiteral("hanako")), others_now);
    QStringList pending;
    for (const store::PendingSender& row : store::get_pending_senders())
        pending << QStringLiteral("%1 %2").arg(row.sender_address).arg(row.mail_count);
    EXPECT_EQ(pending, (QStringList{"d@notshop.example 2", "taro@shop.example 2", "c@sub.shop.example 1"}));
    EXPECT_EQ(store::get_dismissed_senders().size(), 1u);
    EXPECT_EQ(store::get_screened_uids(m_ids.first, 7), (QSet<QString>{"1", "2"}));
}

// A folder or an account deleted after the write is not brought back by its undo.
TEST_F(SenderUndo, restore_skips_a_folder_and_an_account_deleted_since)
{
    const store::SenderSnapshot snapshot = store::take_sender_snapshot(
        {{QStringLiteral("known@x.jp"), QStringLiteral("taro@shop.example")}, {}});
    permit(QStringLiteral("known@x.jp"), QString(), m_ids.shop);
    permit(QStringLiteral("taro@shop.example"));
    store::delete_folder(m_ids.work);
    {
        store::Connection& db = store::get_connection();
        store::Statement remove(db, "DELETE FROM mail_accounts WHERE id = ?1");
        remove.bind(1, m_ids.second);
        remove.run();
    }

    store::restore_sender_snapshot(snapshot);

    QStringList entries;
    for (const store::WhitelistEntry& entry : store::get_all_whitelist())
        entries << entry.address + (entry.folder_id ? QStringLiteral(" in a folder") : QString());
    EXPECT_EQ(entries, (QStringList{"@corp.example", "known@x.jp"}));
    EXPECT_EQ(rows_of_account("pending_senders", m_ids.second), 0);
    EXPECT_EQ(rows_of_account("screened_uids", m_ids.second), 0);
    EXPECT_EQ(test_support::scalar("SELECT COUNT(*) FROM pending_senders WHERE sender_address = "
                                   "'taro@shop.example'"),
              1);
}

TEST_F(SenderUndo, an_empty_scope_restores_nothing)
{
    const store::SenderSnapshot snapshot = store::take_sender_snapshot({{QStringLiteral(" \u3000 ")}, {999}});
    EXPECT_TRUE(snapshot.entries.empty());
    EXPECT_TRUE(snapshot.records.empty());
    const QStringList before = sender_tables();
    store::restore_sender_snapshot(snapshot);
    EXPECT_EQ(sender_tables(), before);
}

// The dismissed list, the latest first, with the count and date of the dismissal; restoring one puts it
// back on the pending list unchanged and leaves a record that is not dismissed alone.
TEST_F(SenderUndo, dismissed_senders_are_listed_and_restored)
{
    const qint64 hanako = pending_id(m_ids.first, QStringLiteral("hanako@shop.example"));
    store::dismiss_pending_sender(hanako);
    report(m_ids.first, QStringLiteral("hanako@shop.example")); // a dismissed record counts no further mail

    QStringList dismissed;
    for (const store::PendingSender& row : store::get_dismissed_senders())
        dismissed << QStringLiteral("%1 %2 %3 %4")
                         .arg(row.account_email, row.sender_address)
                         .arg(row.mail_count)
                         .arg(row.latest_at.to_stored());
    // The same date: the later record first.
    EXPECT_EQ(dismissed, (QStringList{"second@example.jp Taro@Shop.example 1 2026-01-02T10:00:00+09:00",
                                      "first@example.jp hanako@shop.example 1 2026-01-02T10:00:00+09:00"}));

    store::restore_dismissed_sender(hanako);
    const qint64 d = pending_id(m_ids.first, QStringLiteral("d@notshop.example"));
    const QStringList before = sender_tables();
    store::restore_dismissed_sender(d);
    EXPECT_EQ(sender_tables(), before);
    EXPECT_EQ(store::get_dismissed_senders().size(), 1u);
    QStringList pending;
    for (const store::PendingSender& row : store::get_pending_senders())
        pending << row.sender_address;
    EXPECT_TRUE(pending.contains(QStringLiteral("hanako@shop.example")));
    EXPECT_EQ(store::get_pending_count(), 4);
}

} // namespace
