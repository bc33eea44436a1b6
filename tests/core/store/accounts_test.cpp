/*
 * Checks that an account's row in mail_accounts and its password in the keyring stay in step while
 * accounts are saved, rewritten, read and deleted. The tests act through the store's functions and
 * then look at both sides separately, the row with plain SQL and the entry with keyring_lookup,
 * because a call may succeed on one side and go wrong on the other. Counts run over whole tables,
 * so a test relies on starting with an empty store. Addresses come from unique_address, which
 * keeps the keyring entries of different tests apart. Two tests also use the store from a second
 * thread, and both wait for that thread before they check results.
 */
#include "store/accounts.h"
#include "store/mails.h"
#include "store/passwords.h"
#include "store/schema.h"
#include "store/store_error.h"
#include "support/keyring_probe.h"
#include "support/mail_rows.h"
#include "support/qt_print.h"
#include "support/temp_data_dir.h"
#include "support/unique_names.h"

#include <QThread>
#include <atomic>
#include <gtest/gtest.h>
#include <memory>

using namespace store;
using test_support::keyring_lookup;
using test_support::unique_address;

namespace {

// Reads the first column of the row with this id; the SQL must take the id as ?1. A missing row
// gives "<no row>", so it cannot be mistaken for a column holding empty text.
QString column_text(const char* sql, qint64 id)
{
    Connection& db = get_connection();
    Statement query(db, sql);
    query.bind(1, id);
    return query.step() ? query.text(0) : QStringLiteral("<no row>");
}

// The result of step() is not checked, because a COUNT without GROUP BY yields one row even for an
// empty table. Other queries could yield none and do not belong here.
qint64 count(const char* sql)
{
    Connection& db = get_connection();
    Statement query(db, sql);
    query.step();
    return query.int64(0);
}

// An account row written directly, as an older version or a settings import leaves it.
qint64 insert_account_row(const QString& email, const QString& password, const QString& created_at)
{
    // Going round save_account puts the given password into the row as it stands and creates no
    // keyring entry. Columns not named here get the table's defaults.
    Connection& db = get_connection();
    Statement insert(db, "INSERT INTO mail_accounts (email, password, imap_host, created_at)"
                         " VALUES (?1, ?2, 'imap.example.jp', ?3)");
    insert.bind(1, email);
    insert.bind(2, password);
    insert.bind(3, created_at);
    insert.run();
    // SQLite keeps this id per connection, so it has to come from the connection that ran the
    // insert.
    return db.last_insert_rowid();
}

class Accounts : public test_support::StoreTest
{
};

} // namespace

TEST_F(Accounts, new_account_keeps_its_password_in_the_keyring_only)
{
    // The password holds a space and a full-width sign, so a loss in the conversion to or from the
    // keyring's encoding would show.
    const QString email = unique_address("new");
    const qint64 id = save_account(email, QStringLiteral("s3cret ＃"), QStringLiteral("imap.example.jp"), 143,
                                   false, QStringLiteral("#27AE60"), 30);

    // The row holds a fixed marker where the password would be. Reading the account has to replace
    // it with the keyring's text.
    EXPECT_EQ(column_text("SELECT password FROM mail_accounts WHERE id = ?1", id),
              QStringLiteral("__keyring__"));
    EXPECT_EQ(keyring_lookup(email), QStringLiteral("s3cret ＃"));

    const std::vector<Account> accounts = get_all_accounts();
    // ASSERT rather than EXPECT, since front() on an empty vector is undefined.
    ASSERT_EQ(accounts.size(), 1u);
    const Account& account = accounts.front();
    EXPECT_EQ(account.id, id);
    EXPECT_EQ(account.email, email);
    EXPECT_EQ(account.password, QStringLiteral("s3cret ＃"));
    EXPECT_EQ(account.imap_host, QStringLiteral("imap.example.jp"));
    EXPECT_EQ(account.imap_port, 143);
    EXPECT_EQ(account.use_ssl, 0);
    EXPECT_EQ(account.color, QStringLiteral("#27AE60"));
    EXPECT_EQ(account.check_interval, 30);
    EXPECT_FALSE(account.created_at.to_stored().isEmpty());

    // This variant leaves the password empty. The marker must not come through either, or a caller
    // could take it for a real password.
    const std::vector<Account> listed = get_all_accounts_without_passwords();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed.front().email, email);
    EXPECT_TRUE(listed.front().password.isEmpty());
}

TEST_F(Accounts, empty_password_round_trips_as_empty_text)
{
    const QString email = unique_address("empty");
    save_account(email, QString(), QStringLiteral("imap.example.jp"));
    // The lookup gives an optional: empty text means an entry exists, while std::nullopt, expected
    // in other tests, means there is none.
    EXPECT_EQ(keyring_lookup(email), QString());
    const std::vector<Account> accounts = get_all_accounts();
    ASSERT_EQ(accounts.size(), 1u);
    EXPECT_EQ(accounts.front().password, QString());
}

TEST_F(Accounts, rewrite_moves_the_password_to_the_new_address_and_keeps_created_at)
{
    const QString before = unique_address("before");
    const QString after = unique_address("after");
    const qint64 id = save_account(before, QStringLiteral("old"), QStringLiteral("imap.example.jp"));
    // Taken as raw text before the rewrite, so that the comparison below also notices a timestamp
    // that was parsed and written back differently.
    const QString created_at = column_text("SELECT created_at FROM mail_accounts WHERE id = ?1", id);

    // Passing an id turns the save into a rewrite of that row, and the same id comes back.
    // Address, host, port and interval all change at once.
    EXPECT_EQ(save_account(after, QStringLiteral("new"), QStringLiteral("imap2.example.jp"), 995, true,
                           QStringLiteral("#E67E22"), 5, id),
              id);

    const std::vector<Account> accounts = get_all_accounts();
    ASSERT_EQ(accounts.size(), 1u);
    EXPECT_EQ(accounts.front().email, after);
    EXPECT_EQ(accounts.front().password, QStringLiteral("new"));
    EXPECT_EQ(accounts.front().imap_host, QStringLiteral("imap2.example.jp"));
    EXPECT_EQ(accounts.front().imap_port, 995);
    EXPECT_EQ(accounts.front().check_interval, 5);
    EXPECT_EQ(accounts.front().created_at.to_stored(), created_at);
    EXPECT_EQ(keyring_lookup(after), QStringLiteral("new"));
    EXPECT_EQ(keyring_lookup(before), QStringLiteral("old")) << "the former address's entry stays";

    // Saving an account under its own address is no clash.
    EXPECT_NO_THROW(save_account(after, QStringLiteral("newer"), QStringLiteral("imap2.example.jp"), 995,
                                 true, QStringLiteral("#E67E22"), 5, id));
    EXPECT_EQ(keyring_lookup(after), QStringLiteral("newer"));
}

TEST_F(Accounts, rewrite_of_a_missing_id_is_refused_and_changes_nothing)
{
    // The store has no accounts, so id 4711 matches nothing. The rewrite must not fall back to
    // inserting a new row, nor leave a password under the address.
    const QString ghost = unique_address("ghost");
    EXPECT_THROW(save_account(ghost, QStringLiteral("pw"), QStringLiteral("imap.example.jp"), 993, true,
                              QStringLiteral("#4A90D9"), 15, 4711),
                 StoreError);
    EXPECT_EQ(count("SELECT COUNT(*) FROM mail_accounts"), 0);
    EXPECT_EQ(keyring_lookup(ghost), std::nullopt);
}

TEST_F(Accounts, address_of_another_account_is_refused_before_its_password_is_touched)
{
    const QString taken = unique_address("taken");
    const qint64 owner = save_account(taken, QStringLiteral("owner's"), QStringLiteral("imap.example.jp"));
    const qint64 other =
        save_account(unique_address("other"), QStringLiteral("other's"), QStringLiteral("imap.example.jp"));

    // An empty account_id makes save_account add an account; a set one makes it rewrite that
    // account. Both ways could end in a duplicate address.
    struct Attempt
    {
        const char* name;
        std::optional<qint64> account_id;
    };
    for (const Attempt& attempt :
         {Attempt{"new account", std::nullopt}, Attempt{"rewrite of another", other}}) {
        SCOPED_TRACE(attempt.name);
        // EXPECT_THROW would not show the message, and here the text matters: it has to name the
        // address and say that it is already registered.
        try {
            save_account(taken, QStringLiteral("intruder"), QStringLiteral("evil.example.jp"), 993, true,
                         QStringLiteral("#4A90D9"), 15, attempt.account_id);
            ADD_FAILURE() << "a second account with the same address was accepted";
        } catch (const StoreError& e) {
            EXPECT_TRUE(e.message().contains(taken)) << e.message().toStdString();
            EXPECT_TRUE(e.message().contains(QStringLiteral("既に登録されています")))
                << e.message().toStdString();
        }
        // Entries are found by address, so writing the password before noticing the clash would
        // overwrite the owner's. Finding "intruder" here would mean just that.
        EXPECT_EQ(keyring_lookup(taken), QStringLiteral("owner's"));
    }
    EXPECT_EQ(count("SELECT COUNT(*) FROM mail_accounts"), 2);
    EXPECT_EQ(column_text("SELECT imap_host FROM mail_accounts WHERE id = ?1", owner),
              QStringLiteral("imap.example.jp"));
    EXPECT_NE(column_text("SELECT email FROM mail_accounts WHERE id = ?1", other), taken);
}

// A rewrite of an account deleted meanwhile (an editor left open while another window deleted it) must
// fail instead of reporting a save that wrote nothing; its address's entry stays as it was.
TEST_F(Accounts, rewrite_of_a_deleted_account_is_refused_and_touches_no_entry)
{
    const QString address = unique_address("deleted");
    const qint64 id = save_account(address, QStringLiteral("first"), QStringLiteral("imap.example.jp"));
    delete_account(id);
    // delete_account took the entry along, so one is put back by hand. The refused rewrite must
    // leave "kept" in place and not write "second".
    save_password(address, QStringLiteral("kept"));
    EXPECT_THROW(save_account(address, QStringLiteral("second"), QStringLiteral("imap.example.jp"), 993, true,
                              QStringLiteral("#4A90D9"), 15, id),
                 StoreError);
    EXPECT_EQ(keyring_lookup(address), QStringLiteral("kept"));
    EXPECT_EQ(count("SELECT COUNT(*) FROM mail_accounts"), 0);
    // No account row is left whose deletion would clear this entry, so the test removes it itself.
    delete_password(address);
}

TEST_F(Accounts, one_account_by_id_comes_with_its_password)
{
    const QString address = unique_address("single");
    // Spaces at both ends, a backslash and a quotation mark would reveal trimming or faulty
    // escaping on the way to the keyring and back.
    const qint64 id = save_account(address, QStringLiteral(" pa\\ss\" "), QStringLiteral("imap.example.jp"));
    const std::optional<Account> account = get_account(id);
    ASSERT_TRUE(account);
    EXPECT_EQ(account->email, address);
    EXPECT_EQ(account->password, QStringLiteral(" pa\\ss\" "));
    // An unknown id gives an empty optional and no exception.
    EXPECT_FALSE(get_account(id + 1000));
}

TEST_F(Accounts, rows_read_as_they_stand_and_a_missing_entry_gives_an_empty_password)
{
    const QString cleared = unique_address("cleared");
    // Leaves a row whose marker points to an entry that no longer exists.
    save_account(cleared, QStringLiteral("gone soon"), QStringLiteral("imap.example.jp"));
    test_support::keyring_clear(cleared);
    // Rows the migration has not moved yet: a password in clear, and the empty text of an import.
    const QString clear_text = unique_address("clear");
    // The dates in 2000 put these two rows before the account saved above, although they are
    // inserted later. The order checked below therefore follows created_at and not the id.
    insert_account_row(clear_text, QStringLiteral("in clear"), QStringLiteral("2000-01-01T00:00:00"));
    const QString imported = unique_address("imported");
    insert_account_row(imported, QString(), QStringLiteral("2000-01-02T00:00:00"));

    const std::vector<Account> accounts = get_all_accounts();
    ASSERT_EQ(accounts.size(), 3u);
    EXPECT_EQ(accounts[0].email, clear_text) << "oldest first";
    EXPECT_EQ(accounts[0].password, QStringLiteral("in clear"));
    EXPECT_EQ(accounts[1].email, imported);
    EXPECT_EQ(accounts[1].password, QString());
    EXPECT_EQ(accounts[2].email, cleared);
    // With the entry gone the password reads as empty. The account is still listed, and the marker
    // is not handed out as a password.
    EXPECT_EQ(accounts[2].password, QString());
}

TEST_F(Accounts, delete_removes_the_row_its_mail_and_its_password_only)
{
    const QString doomed = unique_address("doomed");
    const QString kept = unique_address("kept");
    const qint64 doomed_id = save_account(doomed, QStringLiteral("bye"), QStringLiteral("imap.example.jp"));
    const qint64 kept_id = save_account(kept, QStringLiteral("stay"), QStringLiteral("imap.example.jp"));
    // Both accounts have mails with UIDs 1 and 3, so a delete that went by UID without the account
    // would damage the kept one.
    test_support::insert_mail({.account_id = doomed_id, .uid = QStringLiteral("1")});
    test_support::insert_mail({.account_id = doomed_id, .uid = QStringLiteral("2")});
    test_support::insert_mail({.account_id = kept_id, .uid = QStringLiteral("1")});
    // Inserting a mail and deleting it leaves its UID among the account's deleted ones, which have
    // to go with the account too.
    store::delete_mail(test_support::insert_mail({.account_id = doomed_id, .uid = QStringLiteral("3")}));
    store::delete_mail(test_support::insert_mail({.account_id = kept_id, .uid = QStringLiteral("3")}));

    delete_account(doomed_id);

    EXPECT_EQ(count("SELECT COUNT(*) FROM mail_accounts"), 1);
    // Five mails were inserted, two deleted singly and two removed with the account, which leaves
    // UID 1 of the kept one.
    EXPECT_EQ(count("SELECT COUNT(*) FROM received_mails"), 1);
    EXPECT_EQ(store::get_deleted_uids(doomed_id), QSet<QString>());
    EXPECT_EQ(store::get_deleted_uids(kept_id), QSet<QString>{QStringLiteral("3")});
    EXPECT_EQ(column_text("SELECT email FROM mail_accounts WHERE id = ?1", kept_id), kept);
    EXPECT_EQ(keyring_lookup(doomed), std::nullopt);
    EXPECT_EQ(keyring_lookup(kept), QStringLiteral("stay"));
    EXPECT_NO_THROW(delete_account(doomed_id)) << "a missing account is nothing to delete";
}

TEST_F(Accounts, failed_delete_keeps_the_account_its_mail_and_its_password)
{
    const QString email = unique_address("survivor");
    const qint64 id = save_account(email, QStringLiteral("still here"), QStringLiteral("imap.example.jp"));
    test_support::insert_mail({.account_id = id, .uid = QStringLiteral("7")});
    {
        // The trigger makes SQLite refuse the delete of the account row itself, so the failure
        // comes from inside delete_account's own work.
        Connection& db = get_connection();
        db.exec("CREATE TRIGGER refuse_delete BEFORE DELETE ON mail_accounts"
                " BEGIN SELECT RAISE(ABORT, 'refused by test'); END");
    }

    EXPECT_THROW(delete_account(id), StoreError);

    EXPECT_EQ(count("SELECT COUNT(*) FROM mail_accounts"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM received_mails"), 1) << "the mail delete was rolled back";
    // A keyring entry is outside the SQLite transaction and no rollback brings it back, so it may
    // be removed only after the row's delete has succeeded.
    EXPECT_EQ(keyring_lookup(email), QStringLiteral("still here"));
}

TEST_F(Accounts, delete_waits_for_a_busy_writer_instead_of_failing)
{
    // The fetch worker writes mail in many short transactions; a delete from the GUI that read first
    // in a deferred transaction would get SQLITE_BUSY at once instead of waiting for its turn.
    // (Back-to-back writes without a pause would starve any other writer; the worker does not do that.)
    const qint64 writer_account =
        save_account(unique_address("writer"), QStringLiteral("w"), QStringLiteral("imap.example.jp"));
    // Atomic because the writer thread reads it while this thread sets it.
    std::atomic<bool> stop{false};
    std::unique_ptr<QThread> writer(QThread::create([&] {
        Connection& db = get_connection();
        test_support::MailInserter insert(db);
        for (int uid = 0; !stop.load(); ++uid) {
            Transaction tx(db);
            insert.insert({.account_id = writer_account, .uid = QString::number(uid)});
            // Sleeping between insert and commit holds the write lock for at least a millisecond,
            // so that some of the deletes below run into it.
            QThread::msleep(1);
            tx.commit();
            QThread::msleep(3); // the worker's network time between two mails
        }
    }));
    writer->start();
    int failures = 0;
    for (int i = 0; i < 60; ++i) {
        // The row is written directly, which keeps save_account out of the loop. It has the marker
        // but no keyring entry, and deleting it must succeed all the same.
        const qint64 id =
            insert_account_row(unique_address("busy"), QStringLiteral("__keyring__"), QStringLiteral("x"));
        try {
            delete_account(id);
        } catch (const StoreError& e) {
            // A failure is recorded without leaving the test, so the loop runs on to the point
            // where the writer is told to stop.
            ++failures;
            ADD_FAILURE() << e.message().toStdString();
        }
    }
    stop = true;
    // The writer's function refers to local variables of this test, so it has to end before they
    // go out of scope.
    ASSERT_TRUE(writer->wait(30000));
    EXPECT_EQ(failures, 0);
}

TEST_F(Accounts, worker_thread_reads_accounts_with_passwords)
{
    const QString email = unique_address("fetch");
    save_account(email, QStringLiteral("for the worker"), QStringLiteral("imap.example.jp"));
    std::vector<Account> seen;
    // The worker fills seen and this thread reads it only after wait() has returned true, so no
    // lock is needed. On a timeout the ASSERT leaves before touching it.
    std::unique_ptr<QThread> worker(QThread::create([&] { seen = get_all_accounts(); }));
    worker->start();
    ASSERT_TRUE(worker->wait(30000));
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen.front().password, QStringLiteral("for the worker"));
}

TEST_F(Accounts, min_check_interval)
{
    // 15 is the answer for an empty store only. A single account with 30 gives 30, so the 15 does
    // not take part in the minimum; adding one with 5 then gives 5.
    EXPECT_EQ(get_min_check_interval(), 15) << "no account";
    save_account(unique_address("slow"), QString(), QStringLiteral("imap.example.jp"), 993, true,
                 QStringLiteral("#4A90D9"), 30);
    EXPECT_EQ(get_min_check_interval(), 30);
    save_account(unique_address("fast"), QString(), QStringLiteral("imap.example.jp"), 993, true,
                 QStringLiteral("#4A90D9"), 5);
    EXPECT_EQ(get_min_check_interval(), 5);
}
