// The paged listing and the year list: pages read one after the other give exactly the listing's rows, in
// (date, id) order, for every kind of filter and page size; the years come out as a scan of every date
// would give them.
#include "store/mails.h"
#include "store/schema.h"
#include "store/sqlite.h"
#include "support/mail_rows.h"
#include "support/store_rows.h"
#include "support/temp_data_dir.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <set>

using store::MailFilter;
using store::MailRow;

namespace {

qint64 insert_mail(qint64 account, const QString& uid, const QString& subject, const QString& received_at,
                   std::optional<qint64> folder)
{
    return test_support::insert_mail({
        .account_id = account,
        .uid = uid,
        .sender_address = QStringLiteral("a@x.example"),
        .subject = subject,
        .received_at = received_at,
        .body = QStringLiteral("body"),
        .raw_bytes = QByteArray(1, '\0'),
        .folder_id = folder,
        .created_at = QStringLiteral("2026-01-01"),
    });
}

class MailPages : public test_support::StoreTest
{
protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        m_first = test_support::insert_account(QStringLiteral("first@example.jp"));
        m_second = test_support::insert_account(QStringLiteral("second@example.jp"));
        m_root = test_support::insert_folder(QStringLiteral("root"));
        m_sub = test_support::insert_folder(QStringLiteral("sub"), m_root);
        // 30 mails on 7 dates, so that most dates are shared by several mails and a page boundary falls
        // inside a group of equal dates.
        const std::optional<qint64> folders[] = {std::nullopt, m_root, m_sub};
        for (int i = 0; i < 30; ++i) {
            const QString date = QStringLiteral("2024-0%1-15T10:00:00+09:00").arg(1 + (i * 5) % 7);
            insert_mail(i % 2 == 0 ? m_first : m_second, QString::number(i),
                        i % 4 == 0 ? QStringLiteral("請求 %1").arg(i) : QStringLiteral("件名 %1").arg(i),
                        date, folders[i % 3]);
        }
    }

    qint64 m_first = 0;
    qint64 m_second = 0;
    qint64 m_root = 0;
    qint64 m_sub = 0;
};

MailFilter filter(store::FolderSelector folder, const char* search = "", const char* from = "",
                  const char* to = "", std::optional<qint64> account = std::nullopt)
{
    return {folder, QString::fromUtf8(search), QString::fromLatin1(from), QString::fromLatin1(to), account};
}

// Every page of the filter, following the last key, until a short page.
std::vector<MailRow> all_pages(const MailFilter& filter, int limit)
{
    std::vector<MailRow> rows;
    std::optional<store::ListingKey> after;
    for (;;) {
        std::vector<MailRow> page = store::get_mail_page(filter, after, limit);
        EXPECT_LE(page.size(), static_cast<std::size_t>(limit));
        rows.insert(rows.end(), page.begin(), page.end());
        if (page.size() < static_cast<std::size_t>(limit))
            return rows;
        after = store::ListingKey{page.back().received_at, page.back().id};
    }
}

TEST_F(MailPages, pages_give_the_listing_in_date_and_id_order)
{
    struct Case
    {
        const char* name;
        MailFilter filter;
    };
    const Case cases[] = {
        {"all", filter(store::FOLDER_ALL)},
        {"folder with its subfolder", filter(m_root)},
        {"unsorted", filter(store::FOLDER_NONE)},
        {"account", filter(store::FOLDER_ALL, "", "", "", m_second)},
        {"search", filter(store::FOLDER_ALL, "請求")},
        {"dates", filter(store::FOLDER_ALL, "", "2024-03-01", "2024-06-01")},
        {"everything at once", filter(m_root, "件名", "2024-02-01", "", m_first)},
        {"nothing", filter(store::FOLDER_ALL, "どこにもない")},
    };
    for (const Case& c : cases) {
        const MailFilter& f = c.filter;
        std::vector<MailRow> expected = store::get_mails(f);
        std::sort(expected.begin(), expected.end(), [](const MailRow& a, const MailRow& b) {
            return std::pair(a.received_at.to_stored(), a.id) > std::pair(b.received_at.to_stored(), b.id);
        });
        std::vector<qint64> expected_ids;
        for (const MailRow& row : expected)
            expected_ids.push_back(row.id);
        for (const int limit : {1, 4, 7, 30, 500}) {
            std::vector<qint64> ids;
            for (const MailRow& row : all_pages(f, limit)) {
                ids.push_back(row.id);
                // List rows carry no message: the reading pane reads the one it shows.
                EXPECT_FALSE(row.body.has_value()) << c.name;
                EXPECT_TRUE(row.raw_bytes.isNull()) << c.name;
            }
            EXPECT_EQ(ids, expected_ids) << c.name << ", pages of " << limit;
        }
    }
    // The fixture is not trivial for the table above.
    EXPECT_EQ(store::get_mails().size(), 30u);
    EXPECT_EQ(store::get_mails({store::FOLDER_ALL, QStringLiteral("請求"), {}, {}, {}}).size(), 8u);
}

TEST_F(MailPages, a_page_is_cut_at_the_key_not_at_the_date)
{
    // Three mails of one date: a page of two leaves the third, with the smallest id, for the next page.
    const QString date = QStringLiteral("2030-01-01T00:00:00+09:00");
    const qint64 a = insert_mail(m_first, QStringLiteral("t1"), QStringLiteral("t"), date, std::nullopt);
    const qint64 b = insert_mail(m_first, QStringLiteral("t2"), QStringLiteral("t"), date, std::nullopt);
    const qint64 c = insert_mail(m_first, QStringLiteral("t3"), QStringLiteral("t"), date, std::nullopt);
    const std::vector<MailRow> first = store::get_mail_page(filter(store::FOLDER_ALL), std::nullopt, 2);
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first[0].id, c);
    EXPECT_EQ(first[1].id, b);
    const std::vector<MailRow> second = store::get_mail_page(
        filter(store::FOLDER_ALL), store::ListingKey{timestamp::Timestamp::from_stored(date), b}, 2);
    ASSERT_FALSE(second.empty());
    EXPECT_EQ(second[0].id, a);
}

TEST_F(MailPages, years_are_those_of_a_scan_of_every_date)
{
    // Gaps between years, dates that are not dates (one with a character beyond the BMP at the fourth
    // place), and a year shorter than four characters, which counts as a year of its own.
    for (const char* date : {"2019-12-31T23:59:59+09:00", "2022-01-01T00:00:00+09:00", "unknown", "", "199",
                             "2022-06-01", "ＡＢＣＤ-01", "abc😀x"})
        insert_mail(m_first, QString::fromUtf8(date), QStringLiteral("s"), QString::fromUtf8(date),
                    std::nullopt);
    std::vector<int> scanned;
    {
        store::Connection& db = store::get_connection();
        store::Statement query(db, "SELECT DISTINCT substr(received_at, 1, 4) AS year FROM received_mails"
                                   " ORDER BY year DESC");
        while (query.step()) {
            const QString year = query.text(0);
            if (!year.isEmpty() &&
                std::all_of(year.cbegin(), year.cend(), [](QChar ch) { return ch >= u'0' && ch <= u'9'; }))
                scanned.push_back(year.toInt());
        }
    }
    EXPECT_EQ(scanned, (std::vector<int>{2024, 2022, 2019, 199}));
    EXPECT_EQ(store::get_mail_years(), scanned);
}

} // namespace
