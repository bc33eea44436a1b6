/*
 * Signs a registered account in through the browser and switches it to OAuth 2.0. The arguments
 * become a request or an exit status; the request is matched to a stored account, whose IMAP host
 * selects the provider, and the sign-in then runs with a callback that prints the address in the
 * terminal. The new tokens are saved before the account's authentication method changes.
 * Exceptions from any of these steps reach the entry function, which prints them and returns the
 * failure status.
 */
#include "signin_command.h"

#include "cli_support.h"
#include "fetch_command.h"
#include "log/log_categories.h"
#include "oauth/oauth_error.h"
#include "oauth/providers.h"
#include "oauth/sign_in.h"
#include "oauth/token_store.h"
#include "platform/credential_store.h"
#include "shell/logging.h"
#include "store/accounts.h"
#include "store/schema.h"
#include "store/sender_entry.h"
#include "store/text.h"

#include <QCommandLineParser>
#include <QLoggingCategory>
#include <QProcess>
#include <QSslCertificate>
#include <cstdio>
#include <variant>

namespace cli {

namespace {

const char USAGE[] =
    "usage: tsugumipost-cli signin --account EMAIL [--client-id ID] [--client-secret SECRET]\n"
    "                              [--ca-file PEM] [--timeout SECONDS]\n";

// The parsed command line. The client fields stay empty when not given, and options keeps its own
// defaults except where --ca-file or --timeout replaces them.
struct SignInRequest
{
    QString email;
    QString client_id;
    QString client_secret;
    oauth::SignInOptions options;
};

// The request, or the exit status of a usage error (already reported).
std::variant<SignInRequest, int> parse_signin(const QStringList& arguments)
{
    QCommandLineParser parser;
    const QCommandLineOption account(QStringLiteral("account"), QString(), QStringLiteral("EMAIL"));
    const QCommandLineOption client_id(QStringLiteral("client-id"), QString(), QStringLiteral("ID"));
    const QCommandLineOption client_secret(QStringLiteral("client-secret"), QString(),
                                           QStringLiteral("SECRET"));
    const QCommandLineOption ca_file(QStringLiteral("ca-file"), QString(), QStringLiteral("PEM"));
    const QCommandLineOption timeout(QStringLiteral("timeout"), QString(), QStringLiteral("SECONDS"));
    parser.addOptions({account, client_id, client_secret, ca_file, timeout});
    parser.addPositionalArgument(QStringLiteral("command"), QString());
    if (!parser.parse(arguments))
        return usage_error(parser.errorText(), USAGE);
    // The whole list is compared, so a stray word after the command is refused instead of being
    // ignored.
    if (parser.positionalArguments() != QStringList{QStringLiteral("signin")})
        return usage_error(QStringLiteral("不明な引数です: %1").arg(parser.positionalArguments().join(' ')),
                           USAGE);
    SignInRequest request;
    request.email = store::normalized_input(parser.value(account));
    if (request.email.isEmpty())
        return usage_error(QStringLiteral("--account にメールアドレスを指定してください。"), USAGE);
    // The ID is trimmed, while the secret is passed on exactly as typed, blanks included.
    request.client_id = parser.value(client_id).trimmed();
    request.client_secret = parser.value(client_secret);
    if (parser.isSet(ca_file)) {
        const std::optional<QList<QSslCertificate>> certificates = read_ca_file(parser.value(ca_file));
        if (!certificates)
            return usage_error(
                QStringLiteral("--ca-file の証明書を読み込めません: %1").arg(parser.value(ca_file)), USAGE);
        request.options.http.extra_ca_certificates = *certificates;
    }
    if (parser.isSet(timeout)) {
        bool ok = false;
        const int seconds = parser.value(timeout).toInt(&ok);
        if (!ok || seconds < 1)
            return usage_error(QStringLiteral("--timeout には 1 以上の秒数を指定してください。"), USAGE);
        request.options.timeout_ms = seconds * 1000;
    }
    return request;
}

// The terminal cannot show a page: the address is printed, and a desktop session's browser is asked
// to open it as well.
void open_in_terminal(const QUrl& url)
{
    print(stdout, QStringLiteral("ブラウザで次のアドレスを開いてサインインしてください:"));
    print(stdout, url.toString(QUrl::FullyEncoded));
    // DISPLAY marks an X11 session and WAYLAND_DISPLAY a Wayland one; with neither set, no browser
    // is started. startDetached does not wait and its result is not used, so the printed address
    // is what remains if the launch fails.
    if (!qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        QProcess::startDetached(QStringLiteral("xdg-open"), {url.toString(QUrl::FullyEncoded)});
}

// Takes the request by value because it fills in the client and the browser callback. The account
// and the provider are settled first, so an unknown account or a host without a provider ends
// before any browser opens.
int sign_in(SignInRequest request)
{
    store::initialize_db();
    std::optional<store::Account> account;
    for (store::Account& row : store::get_all_accounts_without_passwords()) {
        // Both sides are folded before the comparison. From here on the stored spelling in
        // account->email is used, not the typed one.
        if (store::folded(row.email) == store::folded(request.email))
            account = std::move(row);
    }
    if (!account)
        return usage_error(QStringLiteral("アカウント「%1」は登録されていません。").arg(request.email),
                           USAGE);
    std::optional<oauth::Provider> provider = oauth::provider_for_host(account->imap_host);
    if (!provider) {
        print(stderr,
              QStringLiteral("ホスト「%1」のOAuth 2.0プロバイダーがありません。").arg(account->imap_host));
        return EXIT_FETCH_FAILED;
    }
    // The client of an earlier sign-in, unless another is given.
    if (request.client_id.isEmpty()) {
        // ID and secret are taken over as a pair, so a stored ID is not combined with a secret
        // from the command line.
        if (const std::optional<oauth::StoredTokens> earlier = oauth::load_tokens(account->email);
            earlier && !earlier->client_id.isEmpty()) {
            request.client_id = earlier->client_id;
            request.client_secret = earlier->client_secret;
        }
    }
    // With no ID from the command line or an earlier sign-in, the provider keeps the client it
    // came with.
    if (!request.client_id.isEmpty()) {
        provider->client_id = request.client_id;
        provider->client_secret = request.client_secret;
    }
    request.options.open_browser = open_in_terminal;
    const oauth::StoredTokens tokens = oauth::sign_in(*provider, account->email, request.options);
    // This order matters: if saving throws, the account keeps the method it had and is not
    // switched without its new tokens.
    oauth::save_tokens(account->email, tokens);
    store::set_auth_method(account->id, store::AuthMethod::OAuth2);
    qCInfo(lc_cli).noquote()
        << QStringLiteral("%1: %2 でサインインしました").arg(account->email, provider->name);
    print(stdout, QStringLiteral("サインインしました: %1（%2）").arg(account->email, provider->name));
    return EXIT_OK;
}

} // namespace

int run_signin(const QStringList& arguments)
{
    std::variant<SignInRequest, int> parsed = parse_signin(arguments);
    if (const int* status = std::get_if<int>(&parsed))
        return *status;
    // Logging is not required for the sign-in: if its setup throws, the command goes on, and this
    // flag keeps stop_logging from running without a completed setup.
    bool logging = false;
    try {
        shell::setup_logging();
        logging = true;
    } catch (const std::exception& e) {
        print(stderr, QString::fromUtf8(e.what()));
    }
    // Preset to failure, so the handlers below only have to print. They are tried in order, which
    // is why std::exception comes last.
    int status = EXIT_FETCH_FAILED;
    try {
        status = sign_in(std::move(std::get<SignInRequest>(parsed)));
    } catch (const oauth::OAuthError& e) {
        print(stderr, QStringLiteral("サインインできませんでした: %1").arg(e.message()));
    } catch (const platform::CredentialError& e) {
        print(stderr, QStringLiteral("トークンを資格情報ストアに保存できません: %1").arg(e.message()));
    } catch (const std::exception& e) {
        print(stderr, QString::fromUtf8(e.what()));
    }
    if (logging)
        shell::stop_logging();
    return status;
}

} // namespace cli
