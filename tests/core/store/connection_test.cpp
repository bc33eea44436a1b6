/*
 * Checks the connection that get_connection() keeps for a thread: its reuse, its closing, a
 * changed directory or file, nested transactions and recovery from failures. Results that must
 * have been committed are read back through a second, short-lived connection to the same path. The
 * parameterised tests take their cases from arrays of flags or functions, run one case and then
 * check the state it leaves behind. The DataDirectory tests use TempDataDir without the StoreTest
 * fixture, because they need to start before the data directory exists.
 */
#include "shell/paths.h"
#include "store/accounts.h"
#include "store/mails.h"
#include "store/permissions.h"
#include "store/schema.h"
#include "store/sqlite.h"
#include "store/store_error.h"
#include "support/store_rows.h"
#include "support/temp_data_dir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <functional>
#include <gtest/gtest.h>
#include <latch>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <unistd.h>
#include <vector>

using store::Connection;
using store::Statement;
using store::StoreError;
using store::Transaction;
using test_support::insert_account;

namespace {

// A value read through a connection of its own, so that only what was committed is seen.
std::optional<QString> committed_setting(const QString& key)
{
    Connection other(store::db_path());
    Statement query(other, "SELECT value FROM app_settings WHERE key = ?1");
    query.bind(1, key);
    // No row gives nullopt, which stays distinct from a stored empty string.
    if (!query.step())
        return std::nullopt;
    return query.text(0);
}

QStringList committed_whitelist()
{
    Connection other(store::db_path());
    // The order makes the result comparable with the expected lists, where inner@ stands before
    // outer@.
    Statement query(other, "SELECT address FROM whitelist ORDER BY address");
    QStringList addresses;
    while (query.step())
        addresses << query.text(0);
    return addresses;
}

// What the kept connection of this thread carries into the next call.
void expect_clean(const char* after)
{
    // Adds the caller's text to failures below, which would otherwise show only a line in this
    // shared helper.
    SCOPED_TRACE(after);
    Connection& db = store::get_connection();
    EXPECT_FALSE(db.in_transaction());
    EXPECT_EQ(db.open_statements(), 0);
}

class KeptConnection : public test_support::StoreTest
{
};

TEST_F(KeptConnection, is_opened_once_per_thread_and_never_shared)
{
    Connection& mine = store::get_connection();
    // The object and its SQLite handle are compared separately, since the same object could have
    // closed and reopened its handle between calls.
    const auto* handle = mine.handle();
    store::set_setting(QStringLiteral("k"), QStringLiteral("v"));
    store::get_setting(QStringLiteral("k"));
    EXPECT_EQ(&store::get_connection(), &mine);
    EXPECT_EQ(store::get_connection().handle(), handle) << "not reopened between calls";

    // Only the address is kept, for comparison; the handle itself must not be used once its thread
    // has ended. This thread's own handle stays open meanwhile, so the two addresses cannot match
    // through reuse of freed memory.
    const void* other_thread = nullptr;
    std::thread([&] {
        other_thread = store::get_connection().handle();
        EXPECT_EQ(store::get_setting(QStringLiteral("k")), QStringLiteral("v"));
    }).join();
    EXPECT_NE(other_thread, static_cast<const void*>(handle));
}

#ifdef Q_OS_LINUX
// The descriptors of this process open on the database file.
int open_descriptors_on(const QString& path)
{
    // The links under /proc/self/fd show resolved paths, so a path that runs through a symbolic
    // link would not match without this step.
    const QString target = QFileInfo(path).canonicalFilePath();
    int count = 0;
    for (const QFileInfo& fd :
         QDir(QStringLiteral("/proc/self/fd")).entryInfoList(QDir::Files | QDir::System))
        if (fd.symLinkTarget() == target)
            ++count;
    return count;
}

TEST_F(KeptConnection, of_a_thread_is_closed_when_the_thread_ends)
{
    // Opens this thread's connection first, so that it is part of the count taken before the other
    // threads run.
    store::get_setting(QStringLiteral("k"));
    const int before = open_descriptors_on(store::db_path());
    // Guards the comparison at the end: if the path matched nothing, both counts would be zero and
    // the test would prove nothing.
    ASSERT_GE(before, 1);
    for (int i = 0; i < 3; ++i)
        std::thread([] { store::set_setting(QStringLiteral("k"), QStringLiteral("v")); }).join();
    EXPECT_EQ(open_descriptors_on(store::db_path()), before);
}
#endif

TEST_F(KeptConnection, follows_the_data_directory)
{
    store::set_setting(QStringLiteral("k"), QStringLiteral("first"));
    {
        // Moves the data directory while this thread already has a connection to the first one.
        // The last check, after the block, relies on the first directory being current again once
        // this object is gone.
        test_support::TempDataDir second;
        store::initialize_db();
        EXPECT_EQ(store::get_connection().path(), store::db_path());
        // Reading "first" here would mean that the connection still pointed at the old directory.
        EXPECT_EQ(store::get_setting(QStringLiteral("k")), std::nullopt);
        store::set_setting(QStringLiteral("k"), QStringLiteral("second"));
        EXPECT_EQ(committed_setting(QStringLiteral("k")), QStringLiteral("second"));
    }
    EXPECT_EQ(store::get_setting(QStringLiteral("k")), QStringLiteral("first"));
}

// One way for the database file to change behind an open connection, with the value that the next
// read must give.
struct FileCase
{
    const char* name;
    // Puts something else (or nothing) at `path` while the kept connection has the file open.
    std::function<void(const QString& path, const QString& scratch)> change;
    std::optional<QString> expected; // the setting read afterwards
};

// GoogleTest calls this to print the parameter; without it a failure would show the raw bytes of
// the struct.
void PrintTo(const FileCase& row, std::ostream* out)
{
    *out << row.name;
}

const FileCase FILE_CASES[] = {
    {"deleted",
     [](const QString& path, const QString&) {
         // On Unix a removed file lives on while it is open, so a connection that was not renewed
         // would keep reading "old" from a file that no longer has a name. The new database starts
         // without the setting, hence nullopt.
         ASSERT_TRUE(QFile::remove(path));
         store::initialize_db();
     },
     std::nullopt},
    {"replaced",
     [](const QString& path, const QString& scratch) {
         {
             // The inner block closes this connection before the rename, so the file is complete
             // and not in use when it moves.
             Connection other(scratch);
             other.exec("CREATE TABLE app_settings (key TEXT PRIMARY KEY, value TEXT NOT NULL);"
                        "INSERT INTO app_settings VALUES ('k', 'from the other file')");
         }
         // The system call replaces an existing target in one step, whereas QFile::rename()
         // refuses to overwrite a file.
         ASSERT_EQ(::rename(QFile::encodeName(scratch).constData(), QFile::encodeName(path).constData()), 0);
     },
     QStringLiteral("from the other file")},
};

class FileUnderConnection : public test_support::StoreTest, public testing::WithParamInterface<FileCase>
{
};

TEST_P(FileUnderConnection, is_read_afresh_by_the_next_call)
{
    // This write makes sure that the kept connection is open on the original file before the case
    // changes it.
    store::set_setting(QStringLiteral("k"), QStringLiteral("old"));
    GetParam().change(store::db_path(), m_data.file(QStringLiteral("other.db")));

    EXPECT_EQ(store::get_setting(QStringLiteral("k")), GetParam().expected);
    store::set_setting(QStringLiteral("written"), QStringLiteral("after"));
    EXPECT_EQ(committed_setting(QStringLiteral("written")), QStringLiteral("after"))
        << "the write reached the file at the path, not the old one";
}

INSTANTIATE_TEST_SUITE_P(Store, FileUnderConnection, testing::ValuesIn(FILE_CASES),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(DataDirectory, is_made_by_initialize_db_and_named_when_missing)
{
    test_support::TempDataDir data;
    ASSERT_FALSE(QFileInfo::exists(shell::data_dir()));
    try {
        store::get_connection();
        FAIL() << "a missing data directory must not pass";
    } catch (const StoreError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("データフォルダがありません: %1").arg(shell::data_dir()));
    }
    EXPECT_FALSE(QFileInfo::exists(shell::data_dir())) << "an ordinary call makes no directory";

    store::initialize_db();
    EXPECT_TRUE(QFileInfo(store::db_path()).isFile());
}

TEST(DataDirectory, that_cannot_be_made_is_named)
{
    test_support::TempDataDir data;
    {
        // Opening for writing creates a plain file under the directory's name, so no directory can
        // be made there. The block closes it before the store is called.
        QFile blocker(shell::data_dir());
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }
    try {
        store::initialize_db();
        FAIL() << "a file in place of the data directory must not pass";
    } catch (const StoreError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("データフォルダを作成できません: %1").arg(shell::data_dir()));
    }
}

TEST(DataDirectory, that_is_read_only_is_named)
{
    test_support::TempDataDir data;
    if (geteuid() == 0)
        GTEST_SKIP() << "root writes into a read-only folder";
    ASSERT_TRUE(shell::ensure_data_dir());
    // Read and execute let the owner list and enter the directory, but creating a file in it needs
    // the write permission left out here.
    ASSERT_TRUE(QFile::setPermissions(shell::data_dir(), QFile::ReadOwner | QFile::ExeOwner));
    try {
        store::get_connection();
        // Records the failure and carries on, where FAIL() would return before the permissions are
        // restored below.
        ADD_FAILURE() << "a read-only data directory must not pass";
    } catch (const StoreError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("データフォルダに書き込めません: %1").arg(shell::data_dir()));
    }
    QFile::setPermissions(shell::data_dir(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// Nesting: an outer transaction on the thread's connection around store calls that open their own.
struct NestingCase
{
    const char* name;
    // When a flag is false, commit() is not called and the end of the scope rolls that transaction
    // back.
    bool inner_commits;
    bool outer_commits;
    QStringList landed; // whitelist after both ended
};

void PrintTo(const NestingCase& row, std::ostream* out)
{
    *out << row.name;
}

// The four combinations of the two flags. An address lands only if its own transaction and the one
// around it both commit: with the inner committed and the outer not, the list stays empty, while
// with only the outer committed, outer@ lands alone.
const NestingCase NESTING_CASES[] = {
    {"both_commit", true, true, {"inner@example.jp", "outer@example.jp"}},
    {"outer_rolls_back_the_committed_inner", true, false, {}},
    {"inner_rolls_back_alone", false, true, {"outer@example.jp"}},
    {"both_roll_back", false, false, {}},
};

class Nesting : public test_support::StoreTest, public testing::WithParamInterface<NestingCase>
{
};

TEST_P(Nesting, outer_transaction_decides_the_commit)
{
    const NestingCase& row = GetParam();
    {
        Connection& db = store::get_connection();
        Transaction outer(db, Transaction::Mode::Immediate);
        store::add_whitelist(QStringLiteral("outer@example.jp"));
        {
            // Uses the same connection as the outer one. SQLite refuses a BEGIN inside an open
            // transaction, so the inner level cannot simply start another.
            Transaction inner(db, Transaction::Mode::Immediate);
            // A store function with a transaction of its own, two levels down.
            ASSERT_TRUE(store::add_whitelist(QStringLiteral("inner@example.jp")));
            if (row.inner_commits)
                inner.commit();
        }
        EXPECT_TRUE(db.in_transaction()) << "the inner end left the outer transaction open";
        // A second connection can read at this point because an immediate transaction holds off
        // other writers, not readers.
        EXPECT_EQ(committed_whitelist(), QStringList()) << "nothing is committed before the outer commit";
        if (row.outer_commits)
            outer.commit();
    }
    EXPECT_EQ(committed_whitelist(), row.landed);
    expect_clean("the nested transactions ended");
}

INSTANTIATE_TEST_SUITE_P(Store, Nesting, testing::ValuesIn(NESTING_CASES),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(Nesting, failing_store_call_inside_undoes_only_its_own_work)
{
    const qint64 account = insert_account(QStringLiteral("me@example.jp"));
    // The trigger refuses a single address, so the same store function can succeed and then fail
    // within one transaction. ABORT undoes the failing statement but leaves the surrounding
    // transaction open.
    store::get_connection().exec("CREATE TRIGGER refuse BEFORE INSERT ON pending_senders"
                                 " WHEN NEW.sender_address = 'refused@example.jp'"
                                 " BEGIN SELECT RAISE(ABORT, 'refused by test'); END");
    {
        Transaction run(store::get_connection(), Transaction::Mode::Immediate);
        store::upsert_pending_sender(account, QStringLiteral("kept@example.jp"), std::nullopt,
                                     QStringLiteral("件名"), QStringLiteral("2026-01-01T00:00:00"));
        // The exception is caught here and does not unwind the outer transaction, which can still
        // commit the row for kept@.
        EXPECT_THROW(store::upsert_pending_sender(account, QStringLiteral("refused@example.jp"), std::nullopt,
                                                  QStringLiteral("件名"),
                                                  QStringLiteral("2026-01-01T00:00:00")),
                     StoreError);
        run.commit();
    }
    std::vector<QString> pending;
    for (const store::PendingSender& row : store::get_pending_senders())
        pending.push_back(row.sender_address);
    EXPECT_EQ(pending, std::vector<QString>{QStringLiteral("kept@example.jp")});
}

// Failures must leave the kept connection as a fresh one would be: outside any transaction, with no
// statement left open, and without the write lock.
struct FailureCase
{
    const char* name;
    // Runs on the test's own thread, so it disturbs the very connection that is checked
    // afterwards. It has to deal with the exceptions it provokes itself.
    std::function<void()> fail;
};

void PrintTo(const FailureCase& row, std::ostream* out)
{
    *out << row.name;
}

const FailureCase FAILURE_CASES[] = {
    {"failed_statement_outside_a_transaction",
     [] {
         store::get_connection().exec("CREATE TRIGGER refuse BEFORE INSERT ON app_settings"
                                      " BEGIN SELECT RAISE(ABORT, 'refused by test'); END");
         EXPECT_THROW(store::set_setting(QStringLiteral("k"), QStringLiteral("v")), StoreError);
         // The trigger would otherwise also refuse the settings that the test body writes after
         // this case.
         store::get_connection().exec("DROP TRIGGER refuse");
     }},
    {"failed_statement_inside_a_store_transaction",
     [] {
         const qint64 account = insert_account(QStringLiteral("me@example.jp"));
         store::get_connection().exec("CREATE TRIGGER refuse BEFORE DELETE ON mail_accounts"
                                      " BEGIN SELECT RAISE(ABORT, 'refused by test'); END");
         EXPECT_THROW(store::delete_account(account), StoreError);
         store::get_connection().exec("DROP TRIGGER refuse");
     }},
    {"exception_while_a_statement_has_a_row",
     [] {
         // Gives the query below a row to stand on, so that the exception strikes while the
         // statement is still active.
         store::set_setting(QStringLiteral("a"), QStringLiteral("1"));
         try {
             Connection& db = store::get_connection();
             Statement query(db, "SELECT key FROM app_settings");
             ASSERT_TRUE(query.step());
             // Declared after the query, so it is destroyed first: the rollback happens while the
             // query still stands on its row, and the statement is closed after that.
             Transaction tx(db, Transaction::Mode::Immediate);
             db.exec("INSERT INTO app_settings (key, value) VALUES ('lost', 'x')");
             throw std::runtime_error("fails in between");
         } catch (const std::runtime_error&) {
         }
         EXPECT_EQ(committed_setting(QStringLiteral("lost")), std::nullopt);
     }},
    {"bad_sql", [] { EXPECT_THROW(Statement(store::get_connection(), "SELEC nothing"), StoreError); }},
    {"transaction_begun_without_a_transaction_object",
     [] {
         // Leaves a transaction open that no Transaction object will ever end, so the next use of
         // the connection has to notice it.
         store::get_connection().exec(
             "BEGIN IMMEDIATE; INSERT INTO app_settings (key, value) VALUES ('lost', 'x')");
         // Read through the kept connection on purpose: a connection sees its own uncommitted
         // rows, so the value would show up if the transaction were still open.
         EXPECT_EQ(store::get_setting(QStringLiteral("lost")), std::nullopt) << "rolled back, not joined";
     }},
};

class AfterFailure : public test_support::StoreTest, public testing::WithParamInterface<FailureCase>
{
};

TEST_P(AfterFailure, the_kept_connection_is_clean_for_the_next_call)
{
    GetParam().fail();
    expect_clean("the failure");

    // Had a transaction been left open, this write would have become part of it and the second
    // connection would not see it.
    store::set_setting(QStringLiteral("next"), QStringLiteral("committed"));
    EXPECT_EQ(committed_setting(QStringLiteral("next")), QStringLiteral("committed"));
    // Another thread takes the write lock at once: the failed operation holds none.
    QString other_error;
    std::thread([&] {
        // An exception that leaves a thread's function ends the whole program, so the message is
        // carried out and checked after the join.
        try {
            store::set_setting(QStringLiteral("other"), QStringLiteral("thread"));
        } catch (const StoreError& e) {
            other_error = e.message();
        }
    }).join();
    EXPECT_EQ(other_error, QString());
    EXPECT_EQ(store::get_setting(QStringLiteral("other")), QStringLiteral("thread"));
}

INSTANTIATE_TEST_SUITE_P(Store, AfterFailure, testing::ValuesIn(FAILURE_CASES),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(KeptConnection, two_threads_writing_at_once_both_land)
{
    const qint64 account = insert_account(QStringLiteral("me@example.jp"));
    constexpr int MAILS = 150;
    // Holds both threads until the second has arrived; otherwise one could finish much of its work
    // before the other had started.
    std::latch start(2);
    QStringList errors;
    // Either thread may append an error. After both joins the list is read without the lock.
    std::mutex errors_lock;
    // A StoreError ends the loop of its thread, so the counts checked below would fall short as
    // well.
    const auto writer = [&](const QString& side) {
        try {
            start.arrive_and_wait();
            for (int i = 0; i < MAILS; ++i) {
                // The side is part of the text for the uid, so "left0" and "right0" stay apart and
                // the two threads together save 300 different mails.
                store::save_mail(account, test_support::uid_for(side + QString::number(i)),
                                 QStringLiteral("a@example.jp"), QString(), QStringLiteral("件名"),
                                 timestamp::Timestamp::from_stored(QStringLiteral("2026-01-01T00:00:00")),
                                 QString(), false, QByteArray("raw"));
                // The address stays the same through the loop, so each side ends with one pending
                // row whose count has gone up 150 times. A lost update would show as a lower
                // count.
                store::upsert_pending_sender(account, side + QStringLiteral("@spam.example"), std::nullopt,
                                             QStringLiteral("件名"), QStringLiteral("2026-01-01T00:00:00"));
            }
        } catch (const StoreError& e) {
            const std::lock_guard lock(errors_lock);
            errors << e.message();
        }
    };
    std::thread left(writer, QStringLiteral("left"));
    std::thread right(writer, QStringLiteral("right"));
    left.join();
    right.join();

    EXPECT_EQ(errors, QStringList());
    EXPECT_EQ(store::get_seen_uids(account).size(), 2 * MAILS);
    std::vector<std::pair<QString, qint64>> counts;
    for (const store::PendingSender& row : store::get_pending_senders())
        counts.emplace_back(row.sender_address, row.mail_count);
    EXPECT_EQ(counts.size(), 2u);
    for (const auto& [address, count] : counts)
        EXPECT_EQ(count, MAILS) << address.toStdString();
}

} // namespace
