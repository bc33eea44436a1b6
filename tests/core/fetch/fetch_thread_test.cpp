// The fetch worker over a real store: against the throwaway Dovecot (its own mailbox, shared only with
// the other tests of this file, so every check looks at the messages marked with the test's own run
// id), and against the scripted server where the timing of a stop matters. After every Dovecot fetch the
// marked messages are on the server exactly as before: same UIDs, same flags, same count.
#include "fetch/fetch_outcome.h"
#include "fetch/fetch_thread.h"
#include "mail/mail_receiver.h"
#include "shell/logging.h"
#include "shell/paths.h"
#include "store/account_folders.h"
#include "store/accounts.h"
#include "store/held_back.h"
#include "store/mails.h"
#include "store/permissions.h"
#include "store/schema.h"
#include "store/sqlite.h"
#include "store/transfer.h"
#include "support/fake_imap_server.h"
#include "support/keyring_probe.h"
#include "support/log_capture.h"
#include "support/qt_print.h"
#include "support/scripted_fetch.h"
#include "support/store_rows.h"
#include "support/temp_data_dir.h"
#include "support/test_imap_server.h"
#include "support/unique_names.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QLocale>
#include <QRegularExpression>
#include <QSemaphore>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

using fetch::FetchThread;
using test_support::TestImapServer;

namespace {

// Every signal of one run as text, in the order emitted; the slots run on the worker thread.
class Recorder
{
public:
    explicit Recorder(FetchThread& worker, std::function<void(int index)> on_progress = {})
    {
        QObject::connect(
            &worker, &FetchThread::progress, &worker,
            [this, on_progress](const QString& email, int index, int total) {
                add(QStringLiteral("progress %1 %2/%3").arg(email).arg(index).arg(total));
                if (on_progress)
                    on_progress(index);
            },
            Qt::DirectConnection);
        QObject::connect(
            &worker, &FetchThread::account_error, &worker,
            [this](const QString& email, const QString& message) {
                add(QStringLiteral("error %1: %2").arg(email, message));
            },
            Qt::DirectConnection);
        QObject::connect(
            &worker, &FetchThread::new_mails, &worker,
            [this](int count) { add(QStringLiteral("new_mails %1").arg(count)); }, Qt::DirectConnection);
        QObject::connect(
            &worker, &QThread::finished, &worker, [this] { add(QStringLiteral("finished")); },
            Qt::DirectConnection);
    }

    // Starts the worker and waits for the end of its run.
    QStringList run(FetchThread& worker)
    {
        worker.start();
        return wait_for_end(worker);
    }
    QStringList wait_for_end(FetchThread& worker)
    {
        EXPECT_TRUE(worker.wait(120000)) << "the run did not end";
        return m_events;
    }

private:
    void add(const QString& event) { m_events << event; }
    QStringList m_events;
};

QStringList subjects_stored()
{
    QStringList subjects;
    for (const store::MailRow& row : store::get_mails())
        subjects << row.subject.value_or(QString());
    subjects.sort();
    return subjects;
}

// ---- Runs that end before the first account --------------------------------------------------------

struct EndingCase
{
    const char* name;
    bool account;
    bool whitelist;
    std::optional<QList<qint64>> filter;
};

void PrintTo(const EndingCase& row, std::ostream* out)
{
    *out << row.name;
}

class FetchEnding : public test_support::StoreTest, public testing::WithParamInterface<EndingCase>
{
};

TEST_P(FetchEnding, ends_with_nothing_but_finished)
{
    const EndingCase& row = GetParam();
    if (row.account) // never reached: a run that went on would emit progress and an error
        test_support::insert_account(QStringLiteral("someone@example.test"));
    if (row.whitelist)
        test_support::insert_whitelist(QStringLiteral("@example.test"));
    FetchThread worker(nullptr, row.filter);
    Recorder recorder(worker);
    EXPECT_EQ(recorder.run(worker), QStringList{QStringLiteral("finished")});
}

const EndingCase ENDINGS[] = {
    {"no_account", false, true, std::nullopt},
    {"filter_matches_no_account", true, true, QList<qint64>{987654}},
    {"empty_filter", true, true, QList<qint64>{}},
};
INSTANTIATE_TEST_SUITE_P(FetchThread, FetchEnding, testing::ValuesIn(ENDINGS),
                         [](const auto& row) { return std::string(row.param.name); });

// ---- The store failing before the first account -----------------------------------------------------

struct StoreFailureCase
{
    const char* name;
    const char* break_sql;
};

void PrintTo(const StoreFailureCase& row, std::ostream* out)
{
    *out << row.name;
}

class FetchStoreFailure : public test_support::StoreTest, public testing::WithParamInterface<StoreFailureCase>
{
};

TEST_P(FetchStoreFailure, is_reported_to_the_user_and_logged)
{
    test_support::insert_account(QStringLiteral("someone@example.test"));
    test_support::insert_whitelist(QStringLiteral("@example.test"));
    {
        store::Connection& db = store::get_connection();
        store::Statement(db, GetParam().break_sql).run();
    }
    shell::setup_logging();
    FetchThread worker;
    Recorder recorder(worker);
    const QStringList events = recorder.run(worker);
    shell::stop_logging();

    // No account was begun: an error without an address, then the end of the run with nothing stored.
    ASSERT_EQ(events.size(), 3) << events.join('\n').toStdString();
    const QString prefix = FetchThread::STORE_FAILURE_TEXT.section(QStringLiteral("%1"), 0, 0);
    EXPECT_TRUE(events[0].startsWith(QStringLiteral("error : ") + prefix)) << events[0].toStdString();
    EXPECT_EQ(events.mid(1), (QStringList{QStringLiteral("new_mails 0"), QStringLiteral("finished")}));
    QFile log(shell::log_path());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(log.readAll());
    EXPECT_TRUE(text.contains(QStringLiteral("[ERROR] fetch: ") + prefix.section('\n', 0, 0)))
        << text.toStdString();
}

const StoreFailureCase STORE_FAILURES[] = {
    {"accounts_unreadable", "ALTER TABLE mail_accounts RENAME TO gone"},
    {"whitelist_unreadable", "ALTER TABLE whitelist RENAME TO gone"},
    {"keywords_unreadable", "ALTER TABLE subject_keywords RENAME TO gone"},
};
INSTANTIATE_TEST_SUITE_P(FetchThread, FetchStoreFailure, testing::ValuesIn(STORE_FAILURES),
                         [](const auto& row) { return std::string(row.param.name); });

// ---- A stop while the first account is being fetched (scripted server) ------------------------------

class FetchStop : public test_support::StoreTest
{
};

TEST_F(FetchStop, during_a_network_wait_stores_nothing_and_begins_no_later_account)
{
    const QByteArray header =
        test_support::scripted_message(QStringLiteral("boss@x.example"), QStringLiteral("Q1"));
    // The server answers the header, then lets the body fetch wait far longer than the stop takes.
    test_support::FakeImapServer server(
        {"S: * OK [CAPABILITY IMAP4rev1] Fake ready.", R"(C: A0001 LOGIN "stop@x.example" "pw")",
         "S: A0001 OK Logged in", R"(C: A0002 EXAMINE "INBOX")", "S: * 1 EXISTS",
         "S: A0002 OK [READ-ONLY] Examined", "C: A0003 UID SEARCH SINCE " + test_support::since_90_days(),
         "S: * SEARCH 3", "S: A0003 OK Search done",
         "C: A0004 UID FETCH 3 (UID RFC822.SIZE BODY.PEEK[HEADER])",
         "S| * 1 FETCH (UID 3 BODY[HEADER] {" + QByteArray::number(header.size()) + "}\r\n" + header +
             ")\r\n",
         "S: A0004 OK done", "C: A0005 UID FETCH 3 (UID BODY.PEEK[])", "WAIT 4000"});
    store::save_account(QStringLiteral("stop@x.example"), QStringLiteral("pw"), QStringLiteral("127.0.0.1"),
                        server.port(), false);
    store::save_account(QStringLiteral("later@x.example"), QStringLiteral("pw"), QStringLiteral("127.0.0.1"),
                        1, false);
    test_support::insert_whitelist(QStringLiteral("@x.example"));

    FetchThread worker;
    QSemaphore begun;
    Recorder recorder(worker, [&](int) { begun.release(); });
    worker.start();
    ASSERT_TRUE(begun.tryAcquire(1, 10000));
    QThread::msleep(300); // well inside the body fetch's wait
    QElapsedTimer clock;
    clock.start();
    worker.request_stop();
    const QStringList events = recorder.wait_for_end(worker);
    EXPECT_LT(clock.elapsed(), 2000) << "the stop waited for the server";
    EXPECT_EQ(events, (QStringList{QStringLiteral("progress stop@x.example 1/2"),
                                   QStringLiteral("new_mails 0"), QStringLiteral("finished")}));
    EXPECT_EQ(test_support::scalar("SELECT COUNT(*) FROM received_mails"), 0);
}

class FetchLockedKeyring : public test_support::StoreTest
{
};

TEST_F(FetchLockedKeyring, fails_the_account_before_anything_reaches_the_server)
{
    // A login without the password would count as a failed login at the provider.
    const QString email = test_support::unique_address("locked");
    test_support::FakeImapServer server({"S: * OK [CAPABILITY IMAP4rev1] Fake ready."}, 1500);
    store::save_account(email, QStringLiteral("pw"), QStringLiteral("127.0.0.1"), server.port(), false);
    test_support::keyring_clear(email);
    test_support::keyring_store_locked(email, QStringLiteral("pw"));
    test_support::insert_whitelist(QStringLiteral("@x.example"));

    FetchThread worker;
    Recorder recorder(worker);
    EXPECT_EQ(
        recorder.run(worker),
        (QStringList{QStringLiteral("progress %1 1/1").arg(email),
                     QStringLiteral("error %1: 資格情報ストアがロックされています。ロックを解除してから再試行"
                                    "してください")
                         .arg(email),
                     QStringLiteral("new_mails 0"), QStringLiteral("finished")}));
    EXPECT_EQ(server.result(), QStringLiteral("no client connected"));
}

// ---- What the run remembers, against the scripted server -------------------------------------------

// Runs one fetch of me@x.example against the script; returns the run's events, message progress included.
QStringList run_scripted(const QByteArrayList& script, const std::function<void(FetchThread&)>& prepare = {})
{
    test_support::FakeImapServer server(script);
    store::Connection& db = store::get_connection();
    store::Statement port(db, "UPDATE mail_accounts SET imap_port = ?1 WHERE email = 'me@x.example'");
    port.bind(1, static_cast<qint64>(server.port()));
    port.run();
    FetchThread worker;
    if (prepare)
        prepare(worker);
    Recorder recorder(worker);
    QStringList progress;
    QObject::connect(
        &worker, &FetchThread::message_progress, &worker,
        [&progress](const QString& email, int done, int total) {
            progress << QStringLiteral("%1 %2/%3").arg(email).arg(done).arg(total);
        },
        Qt::DirectConnection);
    QStringList events = recorder.run(worker);
    EXPECT_EQ(server.result(), QString());
    return events << progress;
}

class FetchScripted : public test_support::StoreTest
{
protected:
    void SetUp() override
    {
        test_support::StoreTest::SetUp();
        store::save_account(QStringLiteral("me@x.example"), QStringLiteral("pw"), QStringLiteral("127.0.0.1"),
                            1, false);
        store::add_whitelist(QStringLiteral("boss@x.example"));
    }
};

// Refused UIDs are skipped like stored and deleted ones, until the server gives the mailbox a new
// UIDVALIDITY: then its UIDs name other messages, and every header is read again.
TEST_F(FetchScripted, a_new_uid_validity_forgets_the_screened_and_deleted_uids_with_a_warning)
{
    const test_support::ScriptedMessage stranger{1, "stranger@else.example", "Buy", false};
    const test_support::ScriptedMessage boss{2, "boss@x.example", "Q1", true};
    const test_support::ScriptedMessage later{3, "later@else.example", "Hello", false};
    const QStringList first = run_scripted(test_support::scripted_run(7, "1 2", {stranger, boss}));
    EXPECT_EQ(first.mid(0, 3), (QStringList{"progress me@x.example 1/1", "new_mails 1", "finished"}));
    // The header phase, then the message phase, each from its start to its end; counts in between
    // are passed on at most every 100 ms, so "1/2" may or may not be among them.
    QStringList progress = first.mid(3);
    progress.removeAll(QStringLiteral("me@x.example 1/2"));
    EXPECT_EQ(progress,
              (QStringList{"me@x.example 0/2", "me@x.example 2/2", "me@x.example 0/1", "me@x.example 1/1"}));
    store::delete_mail(store::get_mails().front().id);

    const QStringList second = run_scripted(test_support::scripted_run(7, "1 2 3", {later}));
    EXPECT_EQ(second.mid(0, 3), (QStringList{"progress me@x.example 1/1", "new_mails 0", "finished"}));
    EXPECT_EQ(second.mid(3), (QStringList{"me@x.example 0/1", "me@x.example 1/1"}));

    const test_support::LogCapture log("fetch");
    const QStringList third = run_scripted(test_support::scripted_run(8, "1 2 3", {stranger, boss, later}));
    EXPECT_EQ(third.mid(0, 3), (QStringList{"progress me@x.example 1/1", "new_mails 1", "finished"}));
    const QStringList warnings = log.warnings();
    ASSERT_EQ(warnings.size(), 1) << warnings.join('\n').toStdString();
    EXPECT_TRUE(
        warnings[0].contains(QStringLiteral("me@x.example: 受信箱の UIDVALIDITY が 8 に変わりました")))
        << warnings[0].toStdString();
    EXPECT_EQ(subjects_stored(), QStringList{QStringLiteral("Q1")});
}

// A renumbered mailbox: the stored mail comes back under other UIDs and is known by its Message-ID, or
// without one by sender, date, subject and size, so it is neither fetched nor stored again; a new
// message under a UID that stored mail had before is fetched. The next run skips them all by UID.
TEST_F(FetchScripted, a_new_uid_validity_knows_stored_mail_by_its_content_and_fetches_new_mail_under_old_uids)
{
    const test_support::ScriptedMessage q1{1, "boss@x.example", "Q1", true, "<q1@x.example>"};
    const test_support::ScriptedMessage plain{2, "boss@x.example", "No id", true};
    const QStringList first = run_scripted(test_support::scripted_run(7, "1 2", {q1, plain}));
    EXPECT_EQ(first.mid(0, 3), (QStringList{"progress me@x.example 1/1", "new_mails 2", "finished"}));

    // The stored two are known from their headers: the script fails a request for their bodies.
    const test_support::ScriptedMessage q1_now{5, "boss@x.example", "Q1", false, "<q1@x.example>"};
    const test_support::ScriptedMessage plain_now{6, "boss@x.example", "No id", false};
    const test_support::ScriptedMessage q2{1, "boss@x.example", "Q2", true, "<q2@x.example>"};
    const test_support::LogCapture log("fetch");
    const QStringList second = run_scripted(test_support::scripted_run(8, "1 5 6", {q2, q1_now, plain_now}));
    EXPECT_EQ(second.mid(0, 3), (QStringList{"progress me@x.example 1/1", "new_mails 1", "finished"}));
    EXPECT_EQ(subjects_stored(), (QStringList{"No id", "Q1", "Q2"}));
    const QStringList warnings = log.warnings();
    ASSERT_EQ(warnings.size(), 1) << warnings.join('\n').toStdString();
    EXPECT_TRUE(warnings[0].contains(QStringLiteral("受信箱の UIDVALIDITY が 8 に変わりました")));

    const QStringList third = run_scripted(test_support::scripted_run(8, "1 5 6", {}));
    EXPECT_EQ(third.mid(0, 3), (QStringList{"progress me@x.example 1/1", "new_mails 0", "finished"}));
    EXPECT_EQ(test_support::scalar("SELECT COUNT(*) FROM received_mails WHERE uid_validity = 8"), 3);
}

// A server that gives the mailbox a new UIDVALIDITY at every session (Courier on a mailbox never opened
// read-write) hands the same refused message again each time, under its old UID or a new one: its
// sender is counted once, by the Message-ID. A different message of the sender still counts.
TEST_F(FetchScripted, a_refused_message_under_a_new_uid_validity_counts_once_by_its_message_id)
{
    const test_support::ScriptedMessage first{1, "stranger@else.example", "Buy", false,
                                              "<sale-1@else.example>"};
    const test_support::ScriptedMessage renumbered{2, "stranger@else.example", "Buy", false,
                                                   "<sale-1@else.example>"};
    const test_support::ScriptedMessage second{3, "stranger@else.example", "Buy more", false,
                                               "<sale-2@else.example>"};
    const struct
    {
        int uid_validity;
        QByteArray listed;
        std::vector<test_support::ScriptedMessage> read;
        int count; // the sender's pending count after the run
    } sessions[] = {
        {7, "1", {first}, 1},
        {8, "1", {first}, 1},
        {9, "2", {renumbered}, 1},
        {10, "2 3", {renumbered, second}, 2},
        {11, "2 3", {renumbered, second}, 2},
    };
    for (const auto& session : sessions) {
        const QStringList events =
            run_scripted(test_support::scripted_run(session.uid_validity, session.listed, session.read));
        EXPECT_EQ(events.mid(0, 3), (QStringList{"progress me@x.example 1/1", "new_mails 0", "finished"}));
        EXPECT_EQ(test_support::scalar("SELECT mail_count FROM pending_senders"
                                       " WHERE sender_address = 'stranger@else.example'"),
                  session.count)
            << "UIDVALIDITY " << session.uid_validity;
    }
}

// A stop requested once every message is read, before the first batch is stored: the run ends with
// nothing stored, the refused mail is remembered all the same, and the next run reads only the
// permitted messages again.
TEST_F(FetchScripted, a_stop_before_the_first_batch_stores_nothing_and_the_next_run_stores_it)
{
    const test_support::ScriptedMessage stranger{1, "stranger@else.example", "Buy", false};
    const test_support::ScriptedMessage boss{2, "boss@x.example", "Q1", true};
    const test_support::ScriptedMessage boss_again{3, "boss@x.example", "Q2", true};
    const QStringList first = run_scripted(
        test_support::scripted_run(7, "1 2 3", {stranger, boss, boss_again}), [](FetchThread& w) {
            QObject::connect(
                &w, &FetchThread::message_progress, &w,
                [&w](const QString&, int done, int total) {
                    if (total == 2 && done == total)
                        w.request_stop();
                },
                Qt::DirectConnection);
        });
    EXPECT_EQ(first.mid(0, 3), (QStringList{"progress me@x.example 1/1", "new_mails 0", "finished"}));
    EXPECT_EQ(test_support::scalar("SELECT COUNT(*) FROM received_mails"), 0);

    const QStringList second = run_scripted(test_support::scripted_run(7, "1 2 3", {boss, boss_again}));
    EXPECT_EQ(second.mid(0, 3), (QStringList{"progress me@x.example 1/1", "new_mails 2", "finished"}));
    EXPECT_EQ(subjects_stored(), (QStringList{"Q1", "Q2"}));
}

// ---- Further server folders -------------------------------------------------------------------------

// A chosen folder is read after INBOX on the same connection, its UIDs apart from INBOX's (here under the
// same UIDVALIDITY). When it is gone from the server (deleted, or renamed) the fetch says so for that
// folder and INBOX's mail is stored all the same; when it comes back renumbered, what was stored from it
// is known by its Message-ID.
TEST_F(FetchScripted, a_further_folder_is_read_after_inbox_and_one_gone_from_the_server_fails_alone)
{
    using test_support::ScriptedFolder;
    using test_support::ScriptedMessage;
    const qint64 account = test_support::scalar("SELECT id FROM mail_accounts");
    store::set_account_folders(account, {{QStringLiteral("Junk"), QStringLiteral("\\Junk")}});
    const ScriptedMessage q1{1, "boss@x.example", "Q1", true};
    const ScriptedMessage in_junk{1, "boss@x.example", "In junk", true, "<junk@x.example>"};
    const ScriptedMessage spam{2, "stranger@else.example", "Buy", false};

    const QStringList first = run_scripted(test_support::scripted_run_of_folders(
        {{"INBOX", 7, "1", {q1}}, {"Junk", 7, "1 2", {in_junk, spam}}}));
    EXPECT_EQ(first.mid(0, 3), (QStringList{"progress me@x.example 1/1", "new_mails 2", "finished"}));
    EXPECT_EQ(subjects_stored(), (QStringList{"In junk", "Q1"}));
    EXPECT_EQ(test_support::scalar("SELECT count(*) FROM pending_senders WHERE sender_address ="
                                   " 'stranger@else.example'"),
              1);

    const ScriptedMessage q2{3, "boss@x.example", "Q2", true};
    const QStringList second = run_scripted(
        test_support::scripted_run_of_folders({{"INBOX", 7, "1 3", {q2}}, {"Junk", {}, "", {}}}));
    EXPECT_EQ(
        second.mid(0, 3),
        (QStringList{"progress me@x.example 1/1",
                     "error me@x.example: サーバーのフォルダ「Junk」を読めませんでした（受信箱のメールは受信"
                     "しました）。\nフォルダが削除されたか名前が変わった可能性があります。アカウントの設定で"
                     "読むフォルダを選び直してください。\n詳細: Mailbox doesn't exist: Junk",
                     "new_mails 1"}));
    EXPECT_EQ(subjects_stored(), (QStringList{"In junk", "Q1", "Q2"}));

    // Made again under the same name: a new UIDVALIDITY; the stored message is not fetched again.
    const ScriptedMessage known_again{5, "boss@x.example", "In junk", false, "<junk@x.example>"};
    const QStringList third = run_scripted(
        test_support::scripted_run_of_folders({{"INBOX", 7, "1 3", {}}, {"Junk", 9, "5", {known_again}}}));
    EXPECT_EQ(third.mid(0, 3), (QStringList{"progress me@x.example 1/1", "new_mails 0", "finished"}));
    EXPECT_EQ(test_support::scalar("SELECT uid FROM received_mails WHERE mailbox = 'Junk'"), 5);
    EXPECT_EQ(store::get_seen_uids(account, 7), (QSet<QString>{"1", "3"})) << "INBOX's memory is untouched";
}

// ---- A server that trickles ------------------------------------------------------------------------

// The second of two permitted messages comes in pieces of `piece` bytes every 100 ms, 40 pieces in all
// (4 s), in the header phase or in the message phase; the fetch runs with a pace bound of 1000 bytes a
// second after a grace of 1 s. The idle time-out (60 s) never fires.
struct TrickleCase
{
    const char* name;
    bool in_headers;
    int piece;
    bool completes; // the pace holds: the whole script runs, LOGOUT included
    QStringList events;
    QStringList stored;
};

void PrintTo(const TrickleCase& row, std::ostream* out)
{
    *out << row.name;
}

const QString TOO_SLOW = QStringLiteral("error me@x.example: サーバーの応答が遅すぎるため中断しました");

const TrickleCase TRICKLES[] = {
    {"a_body_below_the_floor_rate_stores_the_message_before_it",
     false,
     10,
     false,
     {"progress me@x.example 1/1", TOO_SLOW, "new_mails 1", "finished"},
     {"first"}},
    {"a_header_below_the_floor_rate_stores_nothing",
     true,
     10,
     false,
     {"progress me@x.example 1/1", TOO_SLOW, "new_mails 0", "finished"},
     {}},
    // 3000 bytes a second for 4 s, past the grace: the deadline grows with what was read.
    {"a_body_slow_but_above_the_floor_rate_is_read_whole",
     false,
     300,
     true,
     {"progress me@x.example 1/1", "new_mails 2", "finished"},
     {"first", "second"}},
};

class FetchTrickle : public FetchScripted, public testing::WithParamInterface<TrickleCase>
{
};

QByteArray padded_message(const char* subject, int padding)
{
    return "From: boss@x.example\r\nSubject: " + QByteArray(subject) +
           "\r\nX-Pad: " + QByteArray(padding, 'x') + "\r\n\r\nbody\r\n";
}

// The data of UID 2 as `piece`-byte steps 100 ms apart; with `completes` the rest of its answer.
QByteArrayList trickled_answer(const char* section, const QByteArray& bytes, int piece, bool completes)
{
    QByteArrayList steps{"S| * 2 FETCH (UID 2 " + QByteArray(section) + " {" +
                         QByteArray::number(bytes.size()) + "}\r\n"};
    for (qsizetype at = 0; at < bytes.size(); at += piece)
        steps << "S| " + bytes.mid(at, piece) << "WAIT 100";
    if (completes)
        steps << "S| )\r\n";
    return steps;
}

TEST_P(FetchTrickle, is_cut_at_the_pace_deadline_and_keeps_what_it_completed)
{
    const TrickleCase& row = GetParam();
    const QByteArray first = padded_message("first", 10);
    const QByteArray second = padded_message("second", row.piece * 40 - padded_message("second", 0).size());
    const auto whole_answer = [](int uid, const char* section, const QByteArray& bytes) {
        return "S| * " + QByteArray::number(uid) + " FETCH (UID " + QByteArray::number(uid) + ' ' + section +
               " {" + QByteArray::number(bytes.size()) + "}\r\n" + bytes + ")\r\n";
    };
    QByteArrayList script{"S: * OK [CAPABILITY IMAP4rev1] Fake ready.",
                          R"(C: A0001 LOGIN "me@x.example" "pw")",
                          "S: A0001 OK Logged in",
                          R"(C: A0002 EXAMINE "INBOX")",
                          "S: * OK [UIDVALIDITY 7] UIDs valid",
                          "S: A0002 OK [READ-ONLY] Examined",
                          "C: A0003 UID SEARCH SINCE " + test_support::since_90_days(),
                          "S: * SEARCH 1 2",
                          "S: A0003 OK Search done",
                          "C: A0004 UID FETCH 1 (UID RFC822.SIZE BODY.PEEK[HEADER])",
                          "C: A0005 UID FETCH 2 (UID RFC822.SIZE BODY.PEEK[HEADER])",
                          whole_answer(1, "BODY[HEADER]", first),
                          "S: A0004 OK done"};
    if (row.in_headers) {
        script << trickled_answer("BODY[HEADER]", second, row.piece, row.completes);
    } else {
        script << whole_answer(2, "BODY[HEADER]", second) << "S: A0005 OK done"
               << "C: A0006 UID FETCH 1 (UID BODY.PEEK[])"
               << "C: A0007 UID FETCH 2 (UID BODY.PEEK[])" << whole_answer(1, "BODY[]", first)
               << "S: A0006 OK done" << trickled_answer("BODY[]", second, row.piece, row.completes);
    }
    if (row.completes)
        script << "S: A0007 OK done"
               << "C: A0008 LOGOUT"
               << "S: A0008 OK done";

    QElapsedTimer clock;
    clock.start();
    const QStringList events = run_scripted(script, [](FetchThread& worker) {
                                   worker.set_pace(1000, 1000);
                               }).mid(0, row.events.size());
    EXPECT_EQ(events, row.events);
    EXPECT_EQ(subjects_stored(), row.stored);
    if (!row.completes) {
        EXPECT_LT(clock.elapsed(), 4000) << "the fetch waited for the whole trickle";
    }
}

INSTANTIATE_TEST_SUITE_P(FetchThread, FetchTrickle, testing::ValuesIn(TRICKLES),
                         [](const auto& row) { return std::string(row.param.name); });

// ---- Against Dovecot ---------------------------------------------------------------------------------

class FetchDovecot : public test_support::StoreTest
{
protected:
    void SetUp() override
    {
        SKIP_WITHOUT_TEST_IMAP_SERVER();
        test_support::StoreTest::SetUp();
        m_server = *test_support::test_imap_server();
        ASSERT_FALSE(m_server.user3.isEmpty()) << "start-dovecot gives no fetch-test user";
    }

    // The test's own mailbox over implicit TLS, trusted through the worker's extra CA.
    qint64 add_carol() const
    {
        return store::save_account(m_server.user3, m_server.password3, m_server.host, m_server.tls_port,
                                   true);
    }
    void deliver(const QString& from, const QString& subject) const
    {
        m_server.deliver(m_server.user3, test_support::scripted_message(from, subject));
    }
    std::unique_ptr<FetchThread> worker(std::optional<QList<qint64>> filter = std::nullopt) const
    {
        auto thread = std::make_unique<FetchThread>(nullptr, std::move(filter));
        thread->set_extra_ca_certificates(m_server.ca_certificates());
        return thread;
    }
    QByteArray state() const { return m_server.mailbox_state_of_subject(m_server.user3, m_run); }
    QString progress(const QString& email, int index, int total) const
    {
        return QStringLiteral("progress %1 %2/%3").arg(email).arg(index).arg(total);
    }

    TestImapServer m_server;
    const QString m_run = test_support::new_run_id();
};

TEST_F(FetchDovecot, stores_permitted_mail_routed_and_records_other_senders_as_pending)
{
    const qint64 work = test_support::insert_folder(QStringLiteral("Work"));
    const qint64 reports = test_support::insert_folder(QStringLiteral("Reports"), work);
    test_support::insert_rule(reports, QStringLiteral("weekly report"));
    test_support::insert_whitelist(QStringLiteral("@corp-%1.example").arg(m_run), std::nullopt, work);
    store::add_subject_keyword(QStringLiteral("kw%1").arg(m_run));
    const qint64 carol = add_carol();
    deliver(QStringLiteral("Boss <boss@corp-%1.example>").arg(m_run),
            QStringLiteral("weekly report %1").arg(m_run));
    deliver(QStringLiteral("other@mail.corp-%1.example").arg(m_run), QStringLiteral("hello %1").arg(m_run));
    deliver(QStringLiteral("Stranger <stranger-%1@else.example>").arg(m_run),
            QStringLiteral("buy %1").arg(m_run));
    deliver(QStringLiteral("shop@else.example"), QStringLiteral("KW%1 invoice").arg(m_run));
    const QByteArray before = state();
    ASSERT_EQ(before.count("uid:"), 4) << before.toStdString();

    auto first = worker();
    Recorder recorder(*first);
    EXPECT_EQ(recorder.run(*first), (QStringList{progress(m_server.user3, 1, 1),
                                                 QStringLiteral("new_mails 3"), QStringLiteral("finished")}));
    EXPECT_EQ(state(), before);

    std::map<QString, std::optional<qint64>> folder_of;
    for (const store::MailRow& row : store::get_mails())
        folder_of[row.subject.value_or(QString())] = row.folder_id;
    EXPECT_EQ(folder_of, (std::map<QString, std::optional<qint64>>{
                             {QStringLiteral("weekly report %1").arg(m_run), reports},  // a subfolder rule
                             {QStringLiteral("hello %1").arg(m_run), work},             // the entry's folder
                             {QStringLiteral("KW%1 invoice").arg(m_run), std::nullopt}, // keyword only
                         }));
    const auto pending_stranger = [&]() -> std::optional<store::PendingSender> {
        for (const store::PendingSender& p : store::get_pending_senders())
            if (p.sender_address == QStringLiteral("stranger-%1@else.example").arg(m_run))
                return p;
        return std::nullopt;
    };
    ASSERT_TRUE(pending_stranger());
    EXPECT_EQ(pending_stranger()->account_id, carol);
    EXPECT_EQ(pending_stranger()->sender_name, QStringLiteral("Stranger"));
    EXPECT_EQ(pending_stranger()->latest_subject, QStringLiteral("buy %1").arg(m_run));

    // A second run skips the stored and the screened UIDs and counts nothing; the stranger's one message
    // is still counted once.
    auto second = worker();
    Recorder again(*second);
    EXPECT_EQ(again.run(*second), (QStringList{progress(m_server.user3, 1, 1), QStringLiteral("new_mails 0"),
                                               QStringLiteral("finished")}));
    EXPECT_EQ(store::get_mails().size(), 3u);
    EXPECT_EQ(pending_stranger()->mail_count, 1);
    EXPECT_EQ(state(), before);
}

// A stranger's mail is screened once: later runs with nothing new read no header of it and leave its
// pending count alone, until a change of the permissions admits it; the next run then stores it.
struct PermitCase
{
    const char* name;
    std::function<void(const QString& run)> permit;
};

void PrintTo(const PermitCase& row, std::ostream* out)
{
    *out << row.name;
}

class FetchPermit : public FetchDovecot, public testing::WithParamInterface<PermitCase>
{
};

TEST_P(FetchPermit, a_screened_sender_permitted_later_is_stored_by_the_next_run)
{
    const QString stranger = QStringLiteral("stranger-%1@mail.shop-%1.example").arg(m_run);
    add_carol();
    store::add_whitelist(QStringLiteral("boss-%1@corp.example").arg(m_run));
    // A sender that no change admits: its message is read again after a keyword or an import, and
    // still counts once.
    const QString bystander = QStringLiteral("bystander-%1@else.example").arg(m_run);
    deliver(QStringLiteral("Stranger <%1>").arg(stranger), QStringLiteral("offer kw%1").arg(m_run));
    deliver(bystander, QStringLiteral("hello %1").arg(m_run));
    const QByteArray before = state();
    const auto count_of = [&](const QString& address) -> std::optional<qint64> {
        for (const store::PendingSender& p : store::get_pending_senders()) {
            if (p.sender_address == address)
                return p.mail_count;
        }
        return std::nullopt;
    };
    const auto pending_count = [&] { return count_of(stranger); };
    for (int run = 0; run < 2; ++run) {
        auto thread = worker();
        Recorder recorder(*thread);
        EXPECT_EQ(recorder.run(*thread),
                  (QStringList{progress(m_server.user3, 1, 1), QStringLiteral("new_mails 0"),
                               QStringLiteral("finished")}))
            << "run " << run;
        EXPECT_EQ(pending_count(), 1) << "run " << run;
    }

    GetParam().permit(m_run);
    auto thread = worker();
    Recorder recorder(*thread);
    EXPECT_EQ(recorder.run(*thread),
              (QStringList{progress(m_server.user3, 1, 1), QStringLiteral("new_mails 1"),
                           QStringLiteral("finished")}));
    EXPECT_EQ(subjects_stored(), QStringList{QStringLiteral("offer kw%1").arg(m_run)});
    // What admits the sender's mail ends its wait: the pending record goes.
    EXPECT_EQ(pending_count(), std::nullopt);
    EXPECT_EQ(count_of(bystander), 1);
    EXPECT_EQ(state(), before);
}

const PermitCase PERMITS[] = {
    {"address_entry",
     [](const QString& run) {
         store::add_whitelist(QStringLiteral("STRANGER-%1@mail.shop-%1.example").arg(run));
     }},
    {"domain_entry_of_a_parent_domain",
     [](const QString& run) { store::add_whitelist(QStringLiteral("@shop-%1.example").arg(run)); }},
    {"subject_keyword",
     [](const QString& run) { store::add_subject_keyword(QStringLiteral("KW%1").arg(run)); }},
    {"imported_settings",
     [](const QString& run) {
         store::import_settings(nlohmann::ordered_json{
             {"whitelist", {{{"address", QStringLiteral("@shop-%1.example").arg(run).toStdString()}}}}});
     }},
};
INSTANTIATE_TEST_SUITE_P(FetchThread, FetchPermit, testing::ValuesIn(PERMITS),
                         [](const auto& row) { return std::string(row.param.name); });

// The run read the whitelist when it began; a sender permitted while it reads the headers is neither
// recorded as pending nor remembered as refused, so the next run stores the mail.
TEST_F(FetchDovecot, a_sender_permitted_while_the_run_reads_headers_is_fetched_by_the_next_run)
{
    const QString stranger = QStringLiteral("stranger-%1@else.example").arg(m_run);
    add_carol();
    store::add_whitelist(QStringLiteral("boss-%1@corp.example").arg(m_run));
    deliver(stranger, QStringLiteral("raced %1").arg(m_run));
    const QByteArray before = state();

    auto first = worker();
    bool permitted = false;
    QObject::connect(
        first.get(), &FetchThread::message_progress, first.get(),
        [&](const QString&, int done, int total) {
            // The end of the header phase: every header was read with the old whitelist.
            if (!permitted && done == total) {
                permitted = true;
                store::add_whitelist(stranger);
            }
        },
        Qt::DirectConnection);
    Recorder recorder(*first);
    EXPECT_EQ(recorder.run(*first), (QStringList{progress(m_server.user3, 1, 1),
                                                 QStringLiteral("new_mails 0"), QStringLiteral("finished")}));
    ASSERT_TRUE(permitted);
    for (const store::PendingSender& p : store::get_pending_senders())
        EXPECT_NE(p.sender_address, stranger);

    auto second = worker();
    Recorder again(*second);
    EXPECT_EQ(again.run(*second), (QStringList{progress(m_server.user3, 1, 1), QStringLiteral("new_mails 1"),
                                               QStringLiteral("finished")}));
    EXPECT_EQ(subjects_stored(), QStringList{QStringLiteral("raced %1").arg(m_run)});
    EXPECT_EQ(state(), before);
}

// Mail deleted here stays on the server: the next run skips its UID as it skips the stored ones, so it
// is neither stored nor counted (and announced) again.
// The provider's junk folder, found by its special use, is read like INBOX: a permitted mail there is
// stored with the folder kept, a stranger's is screened, and the server's state of both folders is the
// same as before. A second run reads nothing of them again.
TEST_F(FetchDovecot, a_permitted_mail_in_the_junk_folder_is_stored_and_the_server_is_unchanged)
{
    const QString boss = QStringLiteral("boss-%1@corp.example").arg(m_run);
    const QString stranger = QStringLiteral("stranger-%1@else.example").arg(m_run);
    store::add_whitelist(boss);
    const qint64 carol = add_carol();
    deliver(boss, QStringLiteral("inbox %1").arg(m_run));
    m_server.deliver(m_server.user3,
                     test_support::scripted_message(boss, QStringLiteral("junk %1").arg(m_run)),
                     QStringLiteral("Junk"));
    m_server.deliver(m_server.user3,
                     test_support::scripted_message(stranger, QStringLiteral("spam %1").arg(m_run)),
                     QStringLiteral("Junk"));
    const QByteArray inbox_before = state();
    const QByteArray junk_before =
        m_server.mailbox_state_of_subject(m_server.user3, m_run, QStringLiteral("Junk"));
    ASSERT_EQ(junk_before.count("uid:"), 2) << junk_before.toStdString();

    // The folder the account editor offers first.
    std::vector<mail::ServerFolder> offered;
    {
        mail::MailReceiver receiver(m_server.host, m_server.tls_port, true, m_server.user3,
                                    m_server.password3);
        receiver.set_extra_ca_certificates(m_server.ca_certificates());
        mail::ReceiverSession session(receiver);
        offered = receiver.list_folders();
    }
    ASSERT_FALSE(offered.empty());
    EXPECT_EQ(offered.front(), (mail::ServerFolder{"Junk", QStringLiteral("Junk"), "\\Junk"}));
    store::set_account_folders(
        carol, {{QString::fromUtf8(offered.front().name), QString::fromLatin1(offered.front().special_use)}});

    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE(run);
        auto worker_thread = worker();
        Recorder recorder(*worker_thread);
        EXPECT_EQ(
            recorder.run(*worker_thread),
            (QStringList{progress(m_server.user3, 1, 1), QStringLiteral("new_mails %1").arg(run == 1 ? 2 : 0),
                         QStringLiteral("finished")}));
        EXPECT_EQ(state(), inbox_before);
        EXPECT_EQ(m_server.mailbox_state_of_subject(m_server.user3, m_run, QStringLiteral("Junk")),
                  junk_before);
    }
    EXPECT_EQ(subjects_stored(),
              (QStringList{QStringLiteral("inbox %1").arg(m_run), QStringLiteral("junk %1").arg(m_run)}));
    for (const store::MailRow& row : store::get_mails()) {
        const std::optional<store::MailRow> mail = store::get_mail(row.id);
        ASSERT_TRUE(mail);
        const bool in_junk = mail->subject == QStringLiteral("junk %1").arg(m_run);
        EXPECT_EQ(mail->mailbox, in_junk ? QStringLiteral("Junk") : QStringLiteral("INBOX")) << row.id;
        EXPECT_EQ(mail->mailbox_use, in_junk ? QStringLiteral("\\Junk") : QString()) << row.id;
    }
    int stranger_count = 0;
    for (const store::PendingSender& p : store::get_pending_senders()) {
        if (p.sender_address == stranger)
            stranger_count = p.mail_count;
    }
    EXPECT_EQ(stranger_count, 1) << "screened once, and its UID remembered in the junk folder";
}

TEST_F(FetchDovecot, deleted_mail_is_not_stored_again_by_the_next_run)
{
    const QString boss = QStringLiteral("boss-%1@corp.example").arg(m_run);
    store::add_whitelist(boss);
    add_carol();
    deliver(boss, QStringLiteral("kept %1").arg(m_run));
    deliver(boss, QStringLiteral("deleted %1").arg(m_run));
    const QByteArray before = state();

    auto first = worker();
    Recorder recorder(*first);
    EXPECT_EQ(recorder.run(*first), (QStringList{progress(m_server.user3, 1, 1),
                                                 QStringLiteral("new_mails 2"), QStringLiteral("finished")}));
    for (const store::MailRow& row : store::get_mails()) {
        if (row.subject == QStringLiteral("deleted %1").arg(m_run))
            store::delete_mail(row.id);
    }
    ASSERT_EQ(subjects_stored(), QStringList{QStringLiteral("kept %1").arg(m_run)});

    auto second = worker();
    Recorder again(*second);
    EXPECT_EQ(again.run(*second), (QStringList{progress(m_server.user3, 1, 1), QStringLiteral("new_mails 0"),
                                               QStringLiteral("finished")}));
    EXPECT_EQ(subjects_stored(), QStringList{QStringLiteral("kept %1").arg(m_run)});
    EXPECT_EQ(state(), before);
}

// Another program holding the database's write lock for longer than the busy timeout fails the account
// with a sentence the user can act on, and SQLite's text goes to the log only. Nothing was stored, the
// server's messages are untouched, and the next run, once the lock is gone, stores the mail.
TEST_F(FetchDovecot, a_database_held_by_another_program_fails_the_account_and_the_next_run_stores_it)
{
    const QString boss = QStringLiteral("boss-%1@corp.example").arg(m_run);
    store::add_whitelist(boss);
    add_carol();
    deliver(boss, QStringLiteral("held %1").arg(m_run));
    const QByteArray before = state();

    auto other = std::make_unique<store::Connection>(store::db_path());
    other->exec("BEGIN IMMEDIATE");
    auto first = worker();
    Recorder recorder(*first);
    const test_support::LogCapture log("fetch");
    EXPECT_EQ(
        recorder.run(*first),
        (QStringList{progress(m_server.user3, 1, 1),
                     QStringLiteral("error %1: 別のプログラムがデータベースを使用中です。しばらくしてから"
                                    "再試行してください")
                         .arg(m_server.user3),
                     QStringLiteral("new_mails 0"), QStringLiteral("finished")}));
    other->exec("ROLLBACK");
    other.reset();
    const QStringList warnings = log.warnings();
    ASSERT_EQ(warnings.size(), 1) << warnings.join('\n').toStdString();
    EXPECT_TRUE(warnings[0].contains(QStringLiteral("（SQLite: database is locked）")))
        << warnings[0].toStdString();
    EXPECT_EQ(test_support::scalar("SELECT COUNT(*) FROM received_mails"), 0);
    EXPECT_EQ(state(), before);

    auto second = worker();
    Recorder again(*second);
    EXPECT_EQ(again.run(*second), (QStringList{progress(m_server.user3, 1, 1), QStringLiteral("new_mails 1"),
                                               QStringLiteral("finished")}));
    EXPECT_EQ(subjects_stored(), QStringList{QStringLiteral("held %1").arg(m_run)});
    EXPECT_EQ(state(), before);
}

TEST_F(FetchDovecot, first_of_two_accounts_fails_login_and_the_filter_ignores_a_vanished_id)
{
    const QString nobody = QStringLiteral("nobody-%1@example.test").arg(m_run);
    const QString wrong = QStringLiteral("wrong-secret-%1").arg(m_run);
    const qint64 failing = store::save_account(nobody, wrong, m_server.host, m_server.tls_port, true);
    const qint64 carol = add_carol();
    test_support::insert_whitelist(QStringLiteral("boss-%1@corp.example").arg(m_run));
    deliver(QStringLiteral("boss-%1@corp.example").arg(m_run), QStringLiteral("Q1 %1").arg(m_run));
    const QByteArray before = state();

    auto thread = worker(QList<qint64>{failing, 987654, carol});
    Recorder recorder(*thread);
    const test_support::LogCapture log("");
    EXPECT_EQ(recorder.run(*thread),
              (QStringList{progress(nobody, 1, 2),
                           QStringLiteral("error %1: 認証に失敗しました。\nメールアドレス（%1）とパスワードを"
                                          "確認してください。")
                               .arg(nobody),
                           progress(m_server.user3, 2, 2), QStringLiteral("new_mails 1"),
                           QStringLiteral("finished")}));
    EXPECT_EQ(subjects_stored(), QStringList{QStringLiteral("Q1 %1").arg(m_run)});
    EXPECT_EQ(state(), before);
    // Each account keeps its own part of the run; the run names the failed one.
    const std::optional<fetch::LastFetch> failed_part = fetch::last_account_fetch(failing);
    const std::optional<fetch::LastFetch> carol_part = fetch::last_account_fetch(carol);
    ASSERT_TRUE(failed_part && carol_part);
    EXPECT_EQ(failed_part->end, fetch::FetchEnd::Failed);
    EXPECT_EQ(failed_part->count, 0);
    EXPECT_EQ(carol_part->end, fetch::FetchEnd::Completed);
    EXPECT_EQ(carol_part->count, 1);
    EXPECT_FALSE(fetch::last_account_fetch(987654));
    EXPECT_EQ(thread->failed_account_ids(), QList<qint64>{failing});
    // Neither password nor the protocol exchange reaches the log, whether the login failed or not.
    for (const QString& line : log.all()) {
        EXPECT_FALSE(line.contains(wrong)) << line.toStdString();
        EXPECT_FALSE(line.contains(m_server.password3)) << line.toStdString();
        EXPECT_FALSE(line.contains(QStringLiteral("LOGIN"))) << line.toStdString();
    }
}

// The UID of the one message whose subject carries `marker`, as doveadm lists it.
QString uid_of(const QByteArray& state)
{
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("uid: (\\d+)")).match(QString::fromUtf8(state));
    return match.captured(1);
}

// Nothing permitted yet: the run goes on, reads the headers alone (one phase of progress, no body phase
// after it) and turns every sender into a pending one, each message counted once.
TEST_F(FetchDovecot, with_nothing_permitted_screens_every_message_and_fills_the_pending_list)
{
    const qint64 carol = add_carol();
    const QString stranger = QStringLiteral("stranger-%1@else.example").arg(m_run);
    const QString shop = QStringLiteral("shop-%1@else.example").arg(m_run);
    deliver(QStringLiteral("Stranger <%1>").arg(stranger), QStringLiteral("first %1").arg(m_run));
    deliver(stranger, QStringLiteral("second %1").arg(m_run));
    deliver(shop, QStringLiteral("sale %1").arg(m_run));
    const QByteArray before = state();
    ASSERT_EQ(before.count("uid:"), 3);

    auto thread = worker();
    QStringList message_progress;
    QObject::connect(
        thread.get(), &FetchThread::message_progress, thread.get(),
        [&message_progress](const QString&, int done, int total) {
            message_progress << QStringLiteral("%1/%2").arg(done).arg(total);
        },
        Qt::DirectConnection);
    Recorder recorder(*thread);
    EXPECT_EQ(recorder.run(*thread),
              (QStringList{progress(m_server.user3, 1, 1), QStringLiteral("new_mails 0"),
                           QStringLiteral("finished")}));
    ASSERT_FALSE(message_progress.isEmpty());
    EXPECT_TRUE(message_progress.first().startsWith(QStringLiteral("0/")))
        << message_progress.join(' ').toStdString();
    EXPECT_FALSE(message_progress.mid(1).contains(QRegularExpression(QStringLiteral("^0/"))))
        << "a body phase began: " << message_progress.join(' ').toStdString();
    EXPECT_EQ(store::get_mails().size(), 0u);
    EXPECT_EQ(test_support::scalar("SELECT COUNT(*) FROM received_mails"), 0);

    std::map<QString, qint64> count_of;
    for (const store::PendingSender& p : store::get_pending_senders()) {
        EXPECT_EQ(p.account_id, carol);
        if (p.sender_address == stranger || p.sender_address == shop)
            count_of[p.sender_address] = p.mail_count;
    }
    EXPECT_EQ(count_of, (std::map<QString, qint64>{{stranger, 2}, {shop, 1}}));
    EXPECT_EQ(state(), before);

    // Permitting one of them from the list: the next run stores that sender's mail alone.
    store::allow_pending_sender(shop, QString(), std::nullopt);
    auto next = worker();
    Recorder again(*next);
    EXPECT_EQ(again.run(*next), (QStringList{progress(m_server.user3, 1, 1), QStringLiteral("new_mails 1"),
                                             QStringLiteral("finished")}));
    EXPECT_EQ(subjects_stored(), QStringList{QStringLiteral("sale %1").arg(m_run)});
    EXPECT_EQ(state(), before);
}

TEST_F(FetchDovecot, keyword_alone_fetches_and_a_mail_stored_meanwhile_is_not_counted)
{
    const QString keyword = QStringLiteral("kw%1").arg(m_run);
    store::add_subject_keyword(keyword);
    const qint64 carol = add_carol();
    deliver(QStringLiteral("a@else.example"), QStringLiteral("%1 raced").arg(keyword));
    const QString raced_uid = uid_of(m_server.mailbox_state_of_subject(m_server.user3, keyword + " raced"));
    ASSERT_FALSE(raced_uid.isEmpty());
    deliver(QStringLiteral("b@else.example"), QStringLiteral("%1 new").arg(keyword));
    deliver(QStringLiteral("stranger-%1@else.example").arg(m_run), QStringLiteral("no %1").arg(m_run));
    const QByteArray before = state();
    ASSERT_EQ(before.count("uid:"), 3);

    // An earlier run that stores the first mail while this one is in its header phase: the pending
    // report of the stranger, which comes after this run read the stored UIDs, stores it.
    {
        store::Connection& db = store::get_connection();
        store::Statement trigger(
            db, QStringLiteral(
                    "CREATE TRIGGER race AFTER INSERT ON pending_senders"
                    " WHEN NEW.sender_address = 'stranger-%1@else.example' BEGIN"
                    " INSERT OR IGNORE INTO received_mails (account_id, uid, sender_address, subject,"
                    " received_at, created_at, uid_validity) VALUES (NEW.account_id, '%2', 'a@else.example',"
                    " 'stored by the earlier run', '2025-03-03T10:00:00', '2025-03-03T10:00:00',"
                    " (SELECT uid_validity FROM mailbox_validity WHERE account_id = NEW.account_id)); END")
                    .arg(m_run, raced_uid)
                    .toUtf8()
                    .constData());
        trigger.run();
    }

    auto thread = worker();
    Recorder recorder(*thread);
    EXPECT_EQ(recorder.run(*thread),
              (QStringList{progress(m_server.user3, 1, 1), QStringLiteral("new_mails 1"),
                           QStringLiteral("finished")}));
    EXPECT_EQ(subjects_stored(), (QStringList{QStringLiteral("%1 new").arg(keyword),
                                              QStringLiteral("stored by the earlier run")}));
    EXPECT_EQ(test_support::scalar("SELECT COUNT(*) FROM received_mails"), 2);
    EXPECT_EQ(carol, store::get_mails().front().account_id);
    EXPECT_EQ(state(), before);
}

} // namespace

namespace {

// A stop requested as the first account begins (from the progress signal, on the worker thread):
// nothing of it is stored, the second account is never begun, and the server is as before.
TEST_F(FetchDovecot, a_stop_while_the_first_account_is_fetched_stores_nothing)
{
    test_support::insert_whitelist(QStringLiteral("boss-%1@corp.example").arg(m_run));
    add_carol();
    store::save_account(QStringLiteral("later-%1@example.test").arg(m_run), QStringLiteral("pw"),
                        m_server.host, m_server.tls_port, true);
    deliver(QStringLiteral("boss-%1@corp.example").arg(m_run), QStringLiteral("Q1 %1").arg(m_run));
    const QByteArray before = state();

    auto thread = worker();
    FetchThread* running = thread.get();
    Recorder recorder(*thread, [running](int index) {
        if (index == 1)
            running->request_stop();
    });
    EXPECT_EQ(recorder.run(*thread),
              (QStringList{progress(m_server.user3, 1, 2), QStringLiteral("new_mails 0"),
                           QStringLiteral("finished")}));
    EXPECT_EQ(test_support::scalar("SELECT COUNT(*) FROM received_mails"), 0);
    EXPECT_EQ(state(), before);
}

// A message as delivered by a server that wrote its Authentication-Results field on top.
QByteArray with_results(const QString& results, const QString& from, const QString& subject)
{
    return QStringLiteral("Authentication-Results: %1\r\n").arg(results).toUtf8() +
           test_support::scripted_message(from, subject);
}

// The account's server wrote its verdict on the From address into the top Authentication-Results field.
// A fail holds the permitted sender's message back (listed as suspect, not stored, not read again, not
// let in by permitting the sender again) until the user takes it in; a pass is stored; a field under
// another authserv-id, as anyone can write one, changes nothing.
TEST_F(FetchDovecot, a_forged_permitted_sender_is_held_back_by_the_servers_results)
{
    const QString domain = QStringLiteral("corp-%1.example").arg(m_run);
    const QString boss = QStringLiteral("boss@%1").arg(domain);
    const QString server_id = QStringLiteral("mx-%1.test.example").arg(m_run);
    store::add_whitelist(boss);
    const qint64 carol = add_carol();
    store::set_authserv_id(carol, server_id);
    const auto deliver_with = [&](const QString& results, const QString& subject) {
        m_server.deliver(m_server.user3, with_results(results, QStringLiteral("Boss <%1>").arg(boss),
                                                      QStringLiteral("%1 %2").arg(subject, m_run)));
    };
    deliver_with(
        QStringLiteral("%1;\r\n\tspf=softfail smtp.mailfrom=%2;\r\n\tdmarc=fail (p=reject) header.from=%2")
            .arg(server_id, domain),
        QStringLiteral("forged"));
    deliver_with(
        QStringLiteral("%1; spf=pass smtp.mailfrom=%2; dkim=pass header.d=%2; dmarc=pass header.from=%2")
            .arg(server_id, domain),
        QStringLiteral("genuine"));
    deliver_with(QStringLiteral("mail.attacker.example; dmarc=fail header.from=%1; spf=fail").arg(domain),
                 QStringLiteral("foreign"));
    const QByteArray before = state();
    ASSERT_EQ(before.count("uid:"), 3) << before.toStdString();
    const auto stored_subjects = [] {
        QStringList subjects;
        for (const store::MailRow& row : store::get_mails())
            subjects << row.subject.value_or(QString()).section(u' ', 0, 0);
        subjects.sort();
        return subjects;
    };
    const auto run_once = [&](int stored) {
        auto thread = worker();
        Recorder recorder(*thread);
        EXPECT_EQ(recorder.run(*thread),
                  (QStringList{progress(m_server.user3, 1, 1), QStringLiteral("new_mails %1").arg(stored),
                               QStringLiteral("finished")}));
        EXPECT_EQ(state(), before);
    };

    {
        const test_support::LogCapture log("fetch");
        run_once(2);
        const QStringList held_lines = log.warnings().filter(QStringLiteral("なりすまし"));
        ASSERT_EQ(held_lines.size(), 1) << log.warnings().join(u'\n').toStdString();
        EXPECT_TRUE(held_lines[0].contains(domain)) << held_lines[0].toStdString();
        EXPECT_TRUE(held_lines[0].contains(QStringLiteral("dmarc=fail"))) << held_lines[0].toStdString();
        EXPECT_FALSE(held_lines[0].contains(boss)) << "the From domain only";
        EXPECT_FALSE(held_lines[0].contains(m_server.user3)) << "no address of the recipient";
    }
    EXPECT_EQ(stored_subjects(), (QStringList{QStringLiteral("foreign"), QStringLiteral("genuine")}));
    std::vector<store::HeldBackMail> held = store::get_held_back_mails();
    ASSERT_EQ(held.size(), 1u);
    EXPECT_EQ(held[0].account_id, carol);
    EXPECT_EQ(held[0].sender_address, boss);
    EXPECT_EQ(held[0].subject, QStringLiteral("forged %1").arg(m_run));
    EXPECT_EQ(held[0].suspicion, QStringLiteral("dmarc=fail spf=softfail dkim=none"));
    for (const store::PendingSender& pending : store::get_pending_senders())
        EXPECT_NE(pending.sender_address, boss) << "a permitted sender is not a pending one";

    // Permitting the sender's whole domain does not let the forged mail in.
    store::add_whitelist(QLatin1Char('@') + domain);
    run_once(0);
    EXPECT_EQ(store::get_held_back_mails().size(), 1u);

    store::take_in_held_back(carol, held[0].mailbox, held[0].uid);
    run_once(1);
    EXPECT_EQ(stored_subjects(),
              (QStringList{QStringLiteral("foreign"), QStringLiteral("forged"), QStringLiteral("genuine")}));
    EXPECT_TRUE(store::get_held_back_mails().empty());
    EXPECT_EQ(test_support::scalar("SELECT COUNT(*) FROM held_back_mails"), 0);
}

// A forged permitted message the server filed in its junk folder is judged like one in INBOX: held back
// with its folder, listed as suspect and not stored, while the genuine mail of INBOX is stored; taken in,
// it is stored as the junk folder's mail. The server's folders stay as they were.
TEST_F(FetchDovecot, a_forged_permitted_mail_in_the_junk_folder_is_held_back_there)
{
    const QString domain = QStringLiteral("corp-%1.example").arg(m_run);
    const QString boss = QStringLiteral("boss@%1").arg(domain);
    const QString server_id = QStringLiteral("mx-%1.test.example").arg(m_run);
    const QString junk = QStringLiteral("Junk");
    store::add_whitelist(boss);
    const qint64 carol = add_carol();
    store::set_authserv_id(carol, server_id);
    store::set_account_folders(carol, {{junk, QStringLiteral("\\Junk")}});
    const QString forged_results =
        QStringLiteral("%1; spf=softfail smtp.mailfrom=%2; dmarc=fail (p=reject) header.from=%2")
            .arg(server_id, domain);
    const QString genuine_results = QStringLiteral("%1; dmarc=pass header.from=%2").arg(server_id, domain);
    m_server.deliver(m_server.user3,
                     with_results(genuine_results, boss, QStringLiteral("genuine %1").arg(m_run)));
    m_server.deliver(m_server.user3,
                     with_results(forged_results, boss, QStringLiteral("forged %1").arg(m_run)), junk);
    const QByteArray inbox_before = state();
    const QByteArray junk_before = m_server.mailbox_state_of_subject(m_server.user3, m_run, junk);
    ASSERT_EQ(junk_before.count("uid:"), 1) << junk_before.toStdString();
    const auto run_once = [&](int stored) {
        auto thread = worker();
        Recorder recorder(*thread);
        EXPECT_EQ(recorder.run(*thread),
                  (QStringList{progress(m_server.user3, 1, 1), QStringLiteral("new_mails %1").arg(stored),
                               QStringLiteral("finished")}));
        EXPECT_EQ(state(), inbox_before);
        EXPECT_EQ(m_server.mailbox_state_of_subject(m_server.user3, m_run, junk), junk_before);
    };

    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE(run);
        run_once(run == 1 ? 1 : 0);
    }
    EXPECT_EQ(subjects_stored(), QStringList{QStringLiteral("genuine %1").arg(m_run)});
    const std::vector<store::HeldBackMail> held = store::get_held_back_mails();
    ASSERT_EQ(held.size(), 1u);
    EXPECT_EQ(held[0].mailbox, junk);
    EXPECT_EQ(held[0].subject, QStringLiteral("forged %1").arg(m_run));
    EXPECT_EQ(held[0].suspicion, QStringLiteral("dmarc=fail spf=softfail dkim=none"));
    for (const store::PendingSender& pending : store::get_pending_senders())
        EXPECT_NE(pending.sender_address, boss) << "a permitted sender is not a pending one";

    store::take_in_held_back(carol, held[0].mailbox, held[0].uid);
    run_once(1);
    EXPECT_TRUE(store::get_held_back_mails().empty());
    bool forged_stored = false;
    for (const store::MailRow& row : store::get_mails()) {
        if (row.subject != QStringLiteral("forged %1").arg(m_run))
            continue;
        forged_stored = true;
        const std::optional<store::MailRow> mail = store::get_mail(row.id);
        ASSERT_TRUE(mail);
        EXPECT_EQ(mail->mailbox, junk);
    }
    EXPECT_TRUE(forged_stored);
}

// A subject keyword admits mail from anyone; a forged sender it admits is held back all the same.
TEST_F(FetchDovecot, a_subject_keyword_admission_is_judged_by_the_servers_results_too)
{
    const QString server_id = QStringLiteral("mx-%1.test.example").arg(m_run);
    const QString shop = QStringLiteral("shop@shop-%1.example").arg(m_run);
    store::add_subject_keyword(QStringLiteral("kw%1").arg(m_run));
    const qint64 carol = add_carol();
    store::set_authserv_id(carol, server_id);
    m_server.deliver(m_server.user3, with_results(server_id + QStringLiteral("; dmarc=fail header.from=x"),
                                                  shop, QStringLiteral("kw%1 forged").arg(m_run)));
    m_server.deliver(m_server.user3, with_results(server_id + QStringLiteral("; dmarc=pass header.from=x"),
                                                  shop, QStringLiteral("kw%1 genuine").arg(m_run)));
    const QByteArray before = state();

    auto thread = worker();
    Recorder recorder(*thread);
    EXPECT_EQ(recorder.run(*thread),
              (QStringList{progress(m_server.user3, 1, 1), QStringLiteral("new_mails 1"),
                           QStringLiteral("finished")}));
    EXPECT_EQ(state(), before);
    ASSERT_EQ(store::get_mails().size(), 1u);
    EXPECT_EQ(store::get_mails()[0].subject, QStringLiteral("kw%1 genuine").arg(m_run));
    const std::vector<store::HeldBackMail> held = store::get_held_back_mails();
    ASSERT_EQ(held.size(), 1u);
    EXPECT_EQ(held[0].subject, QStringLiteral("kw%1 forged").arg(m_run));
    for (const store::PendingSender& pending : store::get_pending_senders())
        EXPECT_NE(pending.sender_address, shop);
}

} // namespace
