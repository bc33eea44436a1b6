// Runs on a session bus on which no Secret Service answers (see CMakeLists.txt): every credential-store
// call fails, as it does on a desktop without a keyring.
#include "platform/credential_store.h"
#include "store/accounts.h"
#include "store/schema.h"
#include "store/store_error.h"
#include "support/qt_print.h"
#include "support/temp_data_dir.h"

#include <QDirIterator>
#include <QFile>
#include <QSettings>
#include <QStandardPaths>
#include <gtest/gtest.h>

using namespace store;

namespace {

QStringList rows(const char* sql)
{
    Connection& db = get_connection();
    Statement query(db, sql);
    QStringList result;
    while (query.step()) {
        QStringList cells;
        for (int i = 0; i < query.column_count(); ++i)
            cells << query.text(i);
        result << cells.join(QLatin1Char('|'));
    }
    return result;
}

// Writes the row with plain SQL because save_account() fails here. The password column takes the
// text as given, either the "__keyring__" marker or a password in clear.
void insert_account(const QString& email, const QString& password)
{
    Connection& db = get_connection();
    Statement insert(db, "INSERT INTO mail_accounts (email, password, imap_host, created_at)"
                         " VALUES (?1, ?2, 'imap.example.jp', '2020-01-01T00:00:00')");
    insert.bind(1, email);
    insert.bind(2, password);
    insert.run();
}

// Files below `root` whose bytes contain `secret`: a plain-text fallback would leave one.
QStringList files_containing(const QString& root, const QByteArray& secret)
{
    QStringList found;
    // The Hidden flag matters: without it, files in dot directories such as ~/.config would be
    // passed over.
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        // A file that cannot be opened is skipped and does not fail the search.
        if (file.open(QIODevice::ReadOnly) && file.readAll().contains(secret))
            found << file.fileName();
    }
    return found;
}

// Gives each database test a fresh data directory and an initialised database, so counts start at
// zero.
class RefusingStore : public test_support::StoreTest
{
};

} // namespace

TEST(RefusingCredentialStore, every_call_fails_and_nothing_falls_back_to_a_file)
{
    // A distinctive text, so that finding it in some file can only come from the store_secret()
    // call below.
    const QByteArray secret("plain-text-canary-7f3a");
    EXPECT_THROW(platform::store_secret(QStringLiteral("u@example.jp"), QString::fromLatin1(secret)),
                 platform::CredentialError);
    EXPECT_THROW(platform::read_secret(QStringLiteral("u@example.jp")), platform::CredentialError)
        << "a store that cannot be read is not the same as a missing entry";
    EXPECT_THROW(platform::delete_secret(QStringLiteral("u@example.jp")), platform::CredentialError);

    // Settings filed under the service name would be one place for a fallback; the home and
    // generic configuration directories are searched as well.
    EXPECT_TRUE(QSettings(platform::credential_service()).allKeys().isEmpty());
    EXPECT_EQ(files_containing(QDir::homePath(), secret), QStringList());
    EXPECT_EQ(
        files_containing(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation), secret),
        QStringList());
}

TEST_F(RefusingStore, save_account_fails_and_writes_nothing)
{
    try {
        save_account(QStringLiteral("new@example.jp"), QStringLiteral("pw"),
                     QStringLiteral("imap.example.jp"));
        ADD_FAILURE() << "save_account succeeded without a credential store";
    } catch (const StoreError& e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("資格情報ストア"))) << e.message().toStdString();
    }
    // A row written before the credential store was asked would show up in this count.
    EXPECT_EQ(rows("SELECT COUNT(*) FROM mail_accounts"), QStringList{QStringLiteral("0")});

    insert_account(QStringLiteral("old@example.jp"), QStringLiteral("__keyring__"));
    // Selecting every column makes the comparison catch a partial update too, such as a new host
    // or colour saved before the password failed.
    const QStringList before = rows("SELECT * FROM mail_accounts");
    EXPECT_THROW(save_account(QStringLiteral("renamed@example.jp"), QStringLiteral("pw"),
                              QStringLiteral("imap2.example.jp"), 993, true, QStringLiteral("#27AE60"), 5, 1),
                 StoreError);
    EXPECT_EQ(rows("SELECT * FROM mail_accounts"), before);
}

TEST_F(RefusingStore, migration_leaves_the_clear_text_row_and_still_succeeds)
{
    insert_account(QStringLiteral("clear@example.jp"), QStringLiteral("in clear"));
    // SetUp() has already initialised the empty database; this second call is the one that meets a
    // password in clear. The row must survive as it is, or the only copy of the password would be
    // lost.
    EXPECT_NO_THROW(initialize_db());
    EXPECT_EQ(rows("SELECT email, password FROM mail_accounts"), QStringList{"clear@example.jp|in clear"});
}

TEST_F(RefusingStore, reading_reports_the_store_error_except_in_the_listing_without_passwords)
{
    insert_account(QStringLiteral("kept@example.jp"), QStringLiteral("__keyring__"));
    try {
        get_all_accounts();
        ADD_FAILURE() << "an unreadable store gave accounts with empty passwords";
    } catch (const StoreError& e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("kept@example.jp"))) << e.message().toStdString();
    }
    // The listing without passwords must still work, so the account can be shown while the
    // credential store is unreadable.
    const std::vector<Account> listed = get_all_accounts_without_passwords();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed.front().email, QStringLiteral("kept@example.jp"));
}

TEST_F(RefusingStore, delete_account_ignores_the_store_error)
{
    insert_account(QStringLiteral("gone@example.jp"), QStringLiteral("__keyring__"));
    // The first row inserted into a fresh database gets the id 1.
    EXPECT_NO_THROW(delete_account(1));
    EXPECT_EQ(rows("SELECT COUNT(*) FROM mail_accounts"), QStringList{QStringLiteral("0")});
}
