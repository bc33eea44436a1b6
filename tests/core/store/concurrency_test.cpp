/*
 * Runs a mix of store writes on the test thread while a second thread keeps taking and releasing
 * the SQLite write lock, and checks that none of them fails. The fixture seeds one account and
 * twenty mails; the test then starts the writer, plays sixty rounds and reads the writer's results
 * once its thread has been joined. Both threads get their connection from get_connection() and
 * compete for the same database file. A round deletes the folders and whitelist entries it made,
 * so both lists must be empty at the end.
 */
#include "store/folders.h"
#include "store/permissions.h"
#include "store/routing.h"
#include "store/schema.h"
#include "store/sqlite.h"
#include "store/store_error.h"
#include "support/mail_rows.h"
#include "support/temp_data_dir.h"

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <random>
#include <thread>

namespace {

using namespace std::chrono_literals;

// Stands in for the fetch worker: many short write transactions, each holding the write lock for a few
// milliseconds, with short gaps in between, until stopped.
class BusyWriter
{
public:
    BusyWriter()
        : m_thread([this] { run(); })
    {
    }
    ~BusyWriter() { stop(); }

    // May be called twice, as the test and then the destructor do: after the first join the thread
    // is no longer joinable.
    void stop()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }
    int commits() const { return m_commits; }
    // The text is a plain QString written by the writer's thread, so read it after stop() has
    // joined that thread. The commit count is atomic and has no such rule.
    const QString& error() const { return m_error; }

private:
    void run()
    {
        std::mt19937 random(7);
        std::uniform_int_distribution<int> gap_us(1000, 5000);
        try {
            store::Connection& db = store::get_connection();
            // One key is overwritten on each pass, so the table does not grow however long the
            // writer runs.
            store::Statement write(db, "INSERT INTO app_settings (key, value) VALUES ('busy', ?1)"
                                       " ON CONFLICT(key) DO UPDATE SET value = excluded.value");
            while (!m_stop) {
                store::Transaction tx(db, store::Transaction::Mode::Immediate);
                write.bind(1, QString::number(m_commits.load()));
                write.run();
                write.reset();
                // Sleeping between the write and the commit keeps the lock held for at least 2 ms.
                // With the gap of 1 to 5 ms that follows, a cycle takes about 5 ms on average.
                std::this_thread::sleep_for(2ms);
                tx.commit();
                ++m_commits;
                std::this_thread::sleep_for(std::chrono::microseconds(gap_us(random)));
            }
        } catch (const store::StoreError& e) {
            m_error = e.message();
        }
    }

    std::atomic<bool> m_stop{false};
    std::atomic<int> m_commits{0};
    QString m_error;
    // Declared last because members are initialised in this order: run() starts at once and uses
    // the flag, the counter and the error text.
    std::thread m_thread;
};

class Concurrency : public test_support::StoreTest
{
protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        store::Connection& db = store::get_connection();
        db.exec("INSERT INTO mail_accounts (email, password, imap_host, created_at)"
                " VALUES ('me@x.jp', '__keyring__', 'imap.x.jp', '2026-01-01')");
        m_account = db.last_insert_rowid();
        test_support::MailInserter mail(db);
        // Twenty mails over i % 5 give four from each of w0 to w4, the same senders that
        // gui_round() picks.
        for (int i = 0; i < 20; ++i) {
            mail.insert({
                .account_id = m_account,
                .uid = QString::number(i),
                .sender_address = QStringLiteral("w%1@x.jp").arg(i % 5),
                .subject = QStringLiteral("news"),
                .received_at = QStringLiteral("2026-01-01"),
                .body = QString(),
                .created_at = QStringLiteral("2026-01-01"),
            });
        }
    }

    // A random pause before each operation, so that operations start at every phase of the writer's
    // cycle and not only right after a wait for the lock has ended.
    void jitter() { std::this_thread::sleep_for(std::chrono::microseconds(m_pause(m_random))); }

    // One round of the writes that the pages make, most of them a read followed by a write.
    void gui_round(int i)
    {
        // The two cycles have different lengths, so the pairs vary: round 12 uses w2 and s5.
        const QString sender = QStringLiteral("w%1@x.jp").arg(i % 5);
        const QString stranger = QStringLiteral("s%1@spam.jp").arg(i % 7);
        jitter();
        store::upsert_pending_sender(m_account, stranger, QString(), QStringLiteral("件名"), "2026-01-01");
        jitter();
        const qint64 root = store::create_folder(QStringLiteral("f%1").arg(i));
        jitter();
        const qint64 sub = store::create_folder(QStringLiteral("sub%1").arg(i), root);
        jitter();
        store::add_keyword_rule(sub, QStringLiteral("news"));
        jitter();
        const qint64 entry = *store::get_or_create_whitelist(sender);
        jitter();
        store::add_sender_to_folder(sender, QStringLiteral("名前"), root);
        jitter();
        store::allow_pending_sender(stranger, QString(), sub);
        if (i % 10 == 0)
            store::reroute_all_mails();
        jitter();
        // Only the root is deleted here, yet the test expects no folders at the end, so the
        // subfolder has to go with its parent.
        store::delete_folder(root);
        jitter();
        store::delete_whitelist(entry);
        jitter();
        store::delete_whitelist(*store::get_or_create_whitelist(stranger));
        jitter();
        store::clear_pending_for_address(stranger);
        jitter();
        store::add_subject_keyword(QStringLiteral("kw%1").arg(i));
    }

    std::mt19937 m_random{11};
    // Twelve pauses of 1.5 ms on average make 18 ms a round, or about 1.1 s over sixty rounds.
    // That leaves the writer time for the more than 100 commits the test asks for.
    std::uniform_int_distribution<int> m_pause{0, 3000};
    qint64 m_account = 0;
};

TEST_F(Concurrency, gui_writes_wait_for_a_busy_writer_instead_of_failing)
{
    BusyWriter writer;
    int busy_failures = 0;
    QString first_error;
    for (int i = 0; i < 60; ++i) {
        // Caught inside the loop, so a failure skips the rest of its round but the later rounds
        // still run and are counted.
        try {
            gui_round(i);
        } catch (const store::StoreError& e) {
            if (e.sqlite_code() == 5) // SQLITE_BUSY
                ++busy_failures;
            if (first_error.isEmpty())
                first_error = e.message();
        }
    }
    writer.stop();

    EXPECT_EQ(busy_failures, 0) << first_error.toStdString();
    EXPECT_TRUE(first_error.isEmpty()) << first_error.toStdString();
    EXPECT_TRUE(writer.error().isEmpty()) << writer.error().toStdString();
    // The writer really competed for the lock during the rounds.
    EXPECT_GT(writer.commits(), 100);
    EXPECT_TRUE(store::get_all_folders().empty());
    EXPECT_TRUE(store::get_all_whitelist().empty());
}

} // namespace
