// tsugumipost-cli signin and fetch of an OAuth 2.0 account as a user runs them: child processes on the
// test's own data directory and the session's credential store, the test OAuth provider standing in for
// the browser's sign-in page, the test Dovecot checking the tokens.
#include "oauth/token_store.h"
#include "shell/paths.h"
#include "store/accounts.h"
#include "store/mails.h"
#include "store/permissions.h"
#include "store/transfer.h"
#include "support/qt_print.h"
#include "support/temp_data_dir.h"
#include "support/test_oauth.h"
#include "support/unique_names.h"

#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// What one child process left behind. exit_code keeps -1 when the command crashed or had to be
// killed, so it never equals the 0, 1 or 2 that the tests expect. After a time-out err is empty,
// because stderr is read only once the process has ended.
struct CliRun
{
    int exit_code = -1;
    QString out;
    QString err;
};

// Runs the command line; when it prints an address (the sign-in page), `browser` visits it, as the
// user's browser would, while the command waits for the redirect.
CliRun run_cli(const QStringList& arguments, test_support::TestBrowser* browser = nullptr)
{
    QProcess cli;
    CliRun run;
    QEventLoop loop;
    bool visited = false;
    // Output arrives in chunks, so the search runs over all text gathered so far, not over the
    // last chunk. The address therefore matches again with every later chunk, and `visited` limits
    // the browser to one visit.
    QObject::connect(&cli, &QProcess::readyReadStandardOutput, &loop, [&] {
        run.out += QString::fromUtf8(cli.readAllStandardOutput());
        const QRegularExpressionMatch url =
            QRegularExpression(QStringLiteral("^(https://\\S+)$"), QRegularExpression::MultilineOption)
                .match(run.out);
        if (browser && url.hasMatch() && !visited) {
            visited = true;
            browser->opener()(QUrl(url.captured(1)));
        }
    });
    QObject::connect(&cli, &QProcess::finished, &loop, &QEventLoop::quit);
    // Two things end the loop: the end of the process or this two-minute limit. The process state
    // after the loop tells which one it was.
    QTimer::singleShot(120000, &loop, &QEventLoop::quit);
    cli.start(QStringLiteral(TSUGUMIPOST_CLI_EXE), arguments);
    loop.exec();
    if (cli.state() != QProcess::NotRunning) {
        ADD_FAILURE() << "tsugumipost-cli did not end";
        cli.kill();
        cli.waitForFinished();
        return run;
    }
    // QProcess gives an exit code a meaning only after a normal exit, so a crash is reported as
    // -1.
    run.exit_code = cli.exitStatus() == QProcess::NormalExit ? cli.exitCode() : -1;
    // Picks up output that the handler has not read yet; `+=` keeps what it has gathered already.
    run.out += QString::fromUtf8(cli.readAllStandardOutput());
    run.err = QString::fromUtf8(cli.readAllStandardError());
    return run;
}

// A file that cannot be opened, such as a journal that does not exist, counts as empty, so the
// token search finds nothing in it.
QByteArray file_bytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Each test starts with a password account on the test server and a provider file for its host.
// The child processes learn of the provider through the environment they inherit from this
// process.
class CliSignIn : public test_support::StoreTest
{
protected:
    void SetUp() override
    {
        // Has to come before the dereference of test_oauth(), which holds a value only when the
        // test provider is there.
        SKIP_WITHOUT_TEST_OAUTH();
        test_support::StoreTest::SetUp();
        m_oauth = *test_support::test_oauth();
        m_user = m_oauth.server.oauth_user3;
        ASSERT_FALSE(m_user.isEmpty());
        QFile file(m_data.file(QStringLiteral("provider.json")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(m_oauth.provider_json(QStringLiteral("tsugumi-cli"), "OAUTHBEARER"));
        // Closing flushes the JSON to disk; a child started with the file still open could read it
        // incomplete.
        file.close();
        qputenv("TSUGUMI_OAUTH_PROVIDER_FILE", file.fileName().toUtf8());
        // Without these two variables the child sees no X11 or Wayland display. The sign-in then
        // depends on the address printed to stdout, which run_cli() hands to the test browser.
        qunsetenv("DISPLAY");
        qunsetenv("WAYLAND_DISPLAY");
        // The account begins with a password so that a test can see the sign-in replace it.
        store::save_account(m_user, QStringLiteral("an-old-password"), m_oauth.server.host,
                            m_oauth.server.tls_port);
        store::add_whitelist(sender());
    }
    // The variable belongs to the whole process: left set, it would reach the children of later
    // tests.
    void TearDown() override { qunsetenv("TSUGUMI_OAUTH_PROVIDER_FILE"); }

    // The run id sets this run's mail apart from what other runs left on the server.
    QString sender() const { return QStringLiteral("boss-%1@corp.example").arg(m_run); }
    QStringList with_ca(QStringList arguments) const
    {
        return arguments << QStringLiteral("--ca-file") << m_oauth.server.ca_file;
    }
    void deliver() const
    {
        m_oauth.server.deliver(
            m_user,
            QStringLiteral("From: %1\r\nSubject: note %2\r\n\r\nbody\r\n").arg(sender(), m_run).toUtf8());
    }
    CliRun sign_in()
    {
        test_support::TestBrowser browser;
        return run_cli(with_ca({QStringLiteral("signin"), QStringLiteral("--account"), m_user}), &browser);
    }

    test_support::TestOAuth m_oauth;
    QString m_user;
    const QString m_run = test_support::new_run_id();
};

TEST_F(CliSignIn, turns_the_account_to_oauth_and_fetch_uses_the_stored_tokens)
{
    const CliRun signin = sign_in();
    ASSERT_EQ(signin.exit_code, 0) << signin.err.toStdString() << signin.out.toStdString();
    EXPECT_TRUE(signin.out.contains(QStringLiteral("サインインしました: %1").arg(m_user)))
        << signin.out.toStdString();
    // SetUp() saved a single account, so index 0 is the one that signed in.
    EXPECT_EQ(store::get_all_accounts_without_passwords().at(0).auth_method, store::AuthMethod::OAuth2);
    const std::optional<oauth::StoredTokens> tokens = oauth::load_tokens(m_user);
    // Also guards the search at the end: an empty token would be found in any byte array.
    ASSERT_TRUE(tokens && !tokens->access_token.isEmpty() && !tokens->refresh_token.isEmpty());
    EXPECT_EQ(tokens->client_id, QStringLiteral("tsugumi-cli"));
    // A null and an empty QString compare equal, so either one passes.
    EXPECT_EQ(store::get_all_accounts().at(0).password, QString()) << "the password entry is gone";

    deliver();
    // No browser is passed here: a fetch that asked for a new sign-in would get no visit, so
    // success rests on the stored tokens.
    const CliRun fetch = run_cli(with_ca({QStringLiteral("fetch")}));
    EXPECT_EQ(fetch.exit_code, 0) << fetch.err.toStdString();
    EXPECT_TRUE(fetch.out.startsWith(QStringLiteral("アカウント 1 件, 新着 1 件")))
        << fetch.out.toStdString();
    EXPECT_EQ(store::get_mails().size(), 1u);

    // The tokens live in the credential store alone: not in the database, the log, the settings file,
    // an export or anything the command printed.
    const QByteArray exported = QByteArray::fromStdString(store::export_settings().dump());
    // Shows that the export does hold the account; otherwise an empty export would pass the token
    // search below.
    EXPECT_TRUE(exported.contains(R"("auth_method":"oauth2")")) << exported.toStdString();
    // The -wal file is searched on its own because SQLite in WAL mode keeps recent commits there
    // until a checkpoint copies them into the database.
    const std::pair<const char*, QByteArray> places[] = {
        {"database", file_bytes(shell::db_path())},
        {"database journal", file_bytes(shell::db_path() + QStringLiteral("-wal"))},
        {"log", file_bytes(shell::log_path())},
        {"config.json", file_bytes(shell::config_path())},
        {"export", exported},
        {"output", (signin.out + signin.err + fetch.out + fetch.err).toUtf8()},
    };
    for (const QString& token : {tokens->access_token, tokens->refresh_token}) {
        for (const auto& [place, bytes] : places)
            EXPECT_FALSE(bytes.contains(token.toUtf8())) << "a token in the " << place;
    }
}

TEST_F(CliSignIn, a_revoked_sign_in_makes_fetch_ask_for_a_new_one)
{
    ASSERT_EQ(sign_in().exit_code, 0);
    // The dereference relies on the successful sign-in asserted just above, which stored the
    // tokens.
    m_oauth.revoke(oauth::load_tokens(m_user)->refresh_token);
    deliver();
    // The second run must fail in the same way as the first: a refused fetch may not change the
    // account so that the next one reports something else.
    for (int run = 0; run < 2; ++run) {
        const CliRun fetch = run_cli(with_ca({QStringLiteral("fetch")}));
        EXPECT_EQ(fetch.exit_code, 1);
        EXPECT_TRUE(fetch.err.contains(QStringLiteral("もう一度サインインしてください")))
            << fetch.err.toStdString();
    }
    const CliRun again = sign_in();
    EXPECT_EQ(again.exit_code, 0) << again.err.toStdString();
    const CliRun fetch = run_cli(with_ca({QStringLiteral("fetch")}));
    EXPECT_EQ(fetch.exit_code, 0) << fetch.err.toStdString();
    // The mail was delivered before the two refused runs; a count of 1 shows that they neither
    // lost it nor caused it to be stored twice.
    EXPECT_EQ(store::get_mails().size(), 1u);
}

// One wrong command line. `name` becomes part of the test's name, so it may hold only letters,
// digits and underscores; `message` is a part of the expected stderr, not all of it.
struct SignInUsage
{
    const char* name;
    QStringList arguments;
    int exit_code;
    const char* message;
};

// No case saves an account. In bad_timeout the address is thus unknown too, yet the message must
// be about --timeout: the option's value is judged before the account is looked up.
const SignInUsage SIGN_IN_USAGE[] = {
    {"no_account", {QStringLiteral("signin")}, 2, "--account にメールアドレスを指定してください。"},
    {"unknown_account",
     {QStringLiteral("signin"), QStringLiteral("--account"), QStringLiteral("ghost@example.test")},
     2,
     "アカウント「ghost@example.test」は登録されていません。"},
    {"bad_timeout",
     {QStringLiteral("signin"), QStringLiteral("--account"), QStringLiteral("x@example.test"),
      QStringLiteral("--timeout"), QStringLiteral("0")},
     2,
     "--timeout には"},
};

// StoreTest already brings testing::Test, so only the parameter interface is added; TestWithParam
// would bring in a second Test base.
class CliSignInUsage : public test_support::StoreTest, public testing::WithParamInterface<SignInUsage>
{
};

TEST_P(CliSignInUsage, exits_and_says_why)
{
    const CliRun run = run_cli(GetParam().arguments);
    EXPECT_EQ(run.exit_code, GetParam().exit_code);
    EXPECT_TRUE(run.err.contains(QString::fromUtf8(GetParam().message))) << run.err.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Cli, CliSignInUsage, testing::ValuesIn(SIGN_IN_USAGE),
                         [](const auto& row) { return std::string(row.param.name); });

// An account whose host has no provider cannot turn to OAuth 2.0; it keeps its password.
class CliSignInProvider : public test_support::StoreTest
{
};

TEST_F(CliSignInProvider, a_host_without_a_provider_is_refused)
{
    store::save_account(QStringLiteral("x@example.test"), QStringLiteral("pw"),
                        QStringLiteral("imap.example.test"));
    const CliRun run =
        run_cli({QStringLiteral("signin"), QStringLiteral("--account"), QStringLiteral("x@example.test")});
    // A refusal for want of a provider ends with 1, unlike the 2 of a wrong command line.
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_TRUE(run.err.contains(QStringLiteral("OAuth 2.0プロバイダーがありません")))
        << run.err.toStdString();
    EXPECT_EQ(store::get_all_accounts_without_passwords().at(0).auth_method, store::AuthMethod::Password);
}

} // namespace
