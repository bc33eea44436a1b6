// The faults of the database file a user can remedy — a full disk, another program holding the write
// lock, a data folder that cannot be written — reach the caller as Japanese sentences, keep SQLite's own
// text for the log, and lose nothing: the batch being written rolls back whole, and once the fault is
// gone the same write succeeds.
#include "shell/paths.h"
#include "store/mail_batches.h"
#include "store/schema.h"
#include "store/sqlite.h"
#include "store/store_error.h"
#include "support/store_rows.h"
#include "support/temp_data_dir.h"

#include <QFile>
#include <QFileInfo>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <unistd.h>

using store::Connection;
using store::StoreError;

namespace {

const QString FULL_TEXT = QStringLiteral("ディスクの空き容量が不足しています");
const QString BUSY_TEXT =
    QStringLiteral("別のプログラムがデータベースを使用中です。しばらくしてから再試行してください");

QString read_only_text()
{
    return QStringLiteral("データフォルダに書き込めません: %1")
        .arg(QFileInfo(shell::data_dir()).canonicalFilePath());
}

// A fault in place: made by its constructor's work, lifted by its destructor's.
using Lift = std::function<void()>;

// Every page the file has is its last: the next page the batch needs is refused with SQLITE_FULL.
Lift fill_the_disk()
{
    Connection& db = store::get_connection();
    const QByteArray limit = QByteArray::number(test_support::scalar("PRAGMA page_count"));
    db.exec(("PRAGMA max_page_count = " + limit).constData());
    return [] { store::get_connection().exec("PRAGMA max_page_count = 4294967294"); };
}

// Another connection, as another program would, holds the write lock; the store waits a short busy
// timeout (it is 5 s in use) before it gives up.
Lift hold_the_write_lock()
{
    auto other = std::make_shared<Connection>(store::db_path());
    other->exec("BEGIN IMMEDIATE");
    store::get_connection().exec("PRAGMA busy_timeout = 200");
    return [other] {
        other->exec("ROLLBACK");
        store::get_connection().exec("PRAGMA busy_timeout = 5000");
    };
}

// The thread's connection can no longer write the file, as when the folder or the file turned
// read-only under the running program: it is swapped for one opened read-only. Root writes through
// any permission bits, so this is the way that works for every user.
Lift open_read_only()
{
    auto kept = std::make_shared<Connection>(store::db_path(), Connection::Access::ReadOnly);
    store::get_connection().take_over(*kept);
    return [kept] { store::get_connection().take_over(*kept); };
}

// The data folder and the file lose their write permission while the connection is open.
Lift chmod_read_only()
{
    const QString folder = shell::data_dir();
    const QString file = store::db_path();
    QFile::setPermissions(file, QFile::ReadOwner);
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner);
    return [folder, file] {
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner);
    };
}

struct FaultCase
{
    const char* name;
    std::function<Lift()> make;
    std::function<QString()> expected;
    bool needs_permissions; // chmod stops writes only for a user other than root
};

void PrintTo(const FaultCase& row, std::ostream* out)
{
    *out << row.name;
}

std::vector<store::NewMail> batch_of_two()
{
    std::vector<store::NewMail> mails;
    for (const char* name : {"first", "second"}) {
        store::NewMail mail;
        mail.uid = test_support::uid_for(QString::fromLatin1(name));
        mail.sender_address = QStringLiteral("boss@example.jp");
        mail.subject = QString::fromLatin1(name);
        mail.received_at = timestamp::Timestamp::from_stored(QStringLiteral("2025-03-03T10:00:00+09:00"));
        // Large enough to need pages the file does not have yet.
        mail.body = QString(200000, QChar(u'本'));
        mails.push_back(mail);
    }
    return mails;
}

class StoreFault : public test_support::StoreTest, public testing::WithParamInterface<FaultCase>
{
};

TEST_P(StoreFault, is_named_for_the_user_and_loses_nothing)
{
    const FaultCase& row = GetParam();
    if (row.needs_permissions && geteuid() == 0)
        GTEST_SKIP() << "root writes through a read-only folder; the read_only_connection row stands in";
    const qint64 account = test_support::insert_account(QStringLiteral("me@example.jp"));
    test_support::insert_whitelist(QStringLiteral("boss@example.jp"));
    Lift lift = row.make();
    try {
        store::save_mails(account, batch_of_two());
        ADD_FAILURE() << "the write must fail";
    } catch (const StoreError& e) {
        EXPECT_EQ(e.message(), row.expected());
        EXPECT_EQ(QString::fromUtf8(e.what()), row.expected());
        // SQLite's English text is not shown, but the log line keeps it.
        EXPECT_FALSE(e.detail().isEmpty());
        EXPECT_FALSE(e.message().contains(e.detail()));
        EXPECT_EQ(e.log_text(), QStringLiteral("%1（SQLite: %2）").arg(row.expected(), e.detail()));
    }
    lift();
    EXPECT_FALSE(store::get_connection().in_transaction());
    EXPECT_EQ(test_support::scalar("SELECT COUNT(*) FROM received_mails"), 0) << "the batch rolled back";
    EXPECT_EQ(store::save_mails(account, batch_of_two()), 2);
    EXPECT_EQ(test_support::scalar("SELECT COUNT(*) FROM received_mails"), 2);
}

const FaultCase FAULTS[] = {
    {"disk_full", fill_the_disk, [] { return FULL_TEXT; }, false},
    {"write_lock_held_elsewhere", hold_the_write_lock, [] { return BUSY_TEXT; }, false},
    {"read_only_connection", open_read_only, read_only_text, false},
    {"folder_made_read_only", chmod_read_only, read_only_text, true},
};
INSTANTIATE_TEST_SUITE_P(Store, StoreFault, testing::ValuesIn(FAULTS),
                         [](const auto& row) { return std::string(row.param.name); });

// The other failures keep the sentence with SQLite's own text, which already is the log's line.
TEST_F(StoreFault, other_than_these_keeps_the_sqlite_text)
{
    try {
        store::Statement(store::get_connection(), "SELECT nothing FROM nowhere");
        ADD_FAILURE() << "the statement must fail";
    } catch (const StoreError& e) {
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("データベースエラー（prepare）: ")))
            << e.message().toStdString();
        EXPECT_TRUE(e.message().contains(e.detail())) << e.detail().toStdString();
        EXPECT_EQ(e.log_text(), e.message());
    }
}

} // namespace
