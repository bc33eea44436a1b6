#include "platform/credential_store.h"
#include "support/keyring_probe.h"
#include "support/qt_print.h"

#include <QThread>
#include <QUuid>
#include <atomic>
#include <gtest/gtest.h>
#include <memory>

using platform::delete_secret;
using platform::read_secret;
using platform::store_secret;
using test_support::keyring_lookup;

namespace {

// A user name of its own for every test: the keyring lives as long as the test session, not the test.
QString fresh_user(const char* label)
{
    // Id128 prints the UUID as 32 hex digits without braces or hyphens, giving names such as
    // cycle-<32 digits>@example.jp.
    return QStringLiteral("%1-%2@example.jp")
        .arg(QString::fromLatin1(label), QUuid::createUuid().toString(QUuid::Id128));
}

} // namespace

TEST(CredentialStore, lands_in_the_session_keyring_and_follows_each_call)
{
    const QString user = fresh_user("cycle");
    EXPECT_EQ(read_secret(user), std::nullopt) << "absent before the first store";

    store_secret(user, QStringLiteral("pässwörd ＆ 秘密"));
    EXPECT_EQ(keyring_lookup(user), QStringLiteral("pässwörd ＆ 秘密")) << "written to the Secret Service";
    EXPECT_EQ(read_secret(user), QStringLiteral("pässwörd ＆ 秘密"));

    store_secret(user, QStringLiteral("second"));
    EXPECT_EQ(keyring_lookup(user), QStringLiteral("second")) << "replaced, not added beside";
    EXPECT_EQ(read_secret(user), QStringLiteral("second"));

    delete_secret(user);
    EXPECT_EQ(keyring_lookup(user), std::nullopt);
    EXPECT_EQ(read_secret(user), std::nullopt);
    EXPECT_NO_THROW(delete_secret(user)) << "deleting a missing entry is no error";
}

TEST(CredentialStore, empty_secret_is_an_entry_not_an_absence)
{
    const QString user = fresh_user("empty");
    store_secret(user, QString());
    // A null QString equals an empty one but not std::nullopt, so these two checks fail if the
    // entry is missing.
    EXPECT_EQ(keyring_lookup(user), QString());
    EXPECT_EQ(read_secret(user), QString());
    delete_secret(user);
}

TEST(CredentialStore, reads_what_the_keyring_holds_now)
{
    // An item removed behind the program's back (a keyring manager) is gone for the program too.
    const QString user = fresh_user("foreign");
    store_secret(user, QStringLiteral("ours"));
    test_support::keyring_clear(user);
    EXPECT_EQ(read_secret(user), std::nullopt);
}

TEST(CredentialStore, an_entry_in_a_locked_collection_is_an_error_not_an_absence)
{
    // Read as "no entry", the empty password would go to the server, and repeated failed logins can get
    // the account locked by its provider.
    const QString user = fresh_user("locked");
    test_support::keyring_store_locked(user, QStringLiteral("behind the lock"));
    try {
        const std::optional<QString> secret = read_secret(user);
        ADD_FAILURE() << "read " << (secret ? "a secret" : "no entry") << " from a locked collection";
    } catch (const platform::CredentialError& e) {
        EXPECT_TRUE(e.locked());
        EXPECT_EQ(e.message(),
                  QStringLiteral("資格情報ストアがロックされています。ロックを解除してから再試行してく"
                                 "ださい"));
    }
    EXPECT_EQ(read_secret(fresh_user("absent")), std::nullopt) << "an absent entry beside it stays absent";
}

TEST(CredentialStore, works_from_a_worker_thread_while_the_main_thread_blocks)
{
    // The fetch worker reads passwords while the GUI thread may sit in QThread::wait(); nothing may
    // depend on the main thread's event loop, and several calls in a row must all complete.
    const QString user = fresh_user("worker");
    store_secret(user, QStringLiteral("from main"));
    // The worker writes these through references. They are read only after wait() has returned
    // true, which orders the writes before the reads and needs no lock.
    std::optional<QString> seen_before;
    std::optional<QString> seen_after;
    std::optional<QString> seen_deleted;
    std::unique_ptr<QThread> worker(QThread::create([&] {
        seen_before = read_secret(user);
        store_secret(user, QStringLiteral("from worker"));
        seen_after = read_secret(user);
        delete_secret(user);
        seen_deleted = read_secret(user);
    }));
    worker->start();
    ASSERT_TRUE(worker->wait(30000)) << "credential calls on a worker thread did not complete";
    EXPECT_EQ(seen_before, QStringLiteral("from main"));
    EXPECT_EQ(seen_after, QStringLiteral("from worker"));
    EXPECT_EQ(seen_deleted, std::nullopt);
}

TEST(CredentialStore, calls_from_two_threads_at_once_each_get_their_own_answer)
{
    const QString main_user = fresh_user("main");
    const QString worker_user = fresh_user("parallel");
    // Atomic because the worker counts here while the test thread is running its own loop.
    std::atomic<int> worker_mismatches{0};
    std::unique_ptr<QThread> worker(QThread::create([&] {
        for (int i = 0; i < 15; ++i) {
            // The prefixes w and m differ between the threads, so an answer delivered to the wrong
            // caller counts as a mismatch even in the same round.
            const QString secret = QStringLiteral("w%1").arg(i);
            store_secret(worker_user, secret);
            if (read_secret(worker_user) != secret)
                ++worker_mismatches;
        }
    }));
    worker->start();
    int main_mismatches = 0;
    // Starts without waiting for the worker, so that the two series of calls can overlap.
    for (int i = 0; i < 15; ++i) {
        const QString secret = QStringLiteral("m%1").arg(i);
        store_secret(main_user, secret);
        if (read_secret(main_user) != secret)
            ++main_mismatches;
    }
    ASSERT_TRUE(worker->wait(30000));
    EXPECT_EQ(main_mismatches, 0);
    EXPECT_EQ(worker_mismatches.load(), 0);
    // The last of the 15 rounds has i = 14, and each store replaces the one before.
    EXPECT_EQ(keyring_lookup(worker_user), QStringLiteral("w14"));
    delete_secret(main_user);
    delete_secret(worker_user);
}
