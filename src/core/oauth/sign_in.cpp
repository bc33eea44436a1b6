/*
 * Runs the browser half of a sign-in on the calling thread. A loopback listener opens first,
 * because its port is part of the URL the browser gets; sign_in then turns a local event loop
 * until the listener holds a result. The listener gathers a request head per socket, parses its
 * first line and judges the query against the expected state. The state must come back in the
 * redirect, while the PKCE verifier stays in memory and goes to the token endpoint only after a
 * code has arrived.
 */
#include "oauth/sign_in.h"

#include "log/log_categories.h"
#include "oauth/oauth_error.h"
#include "oauth/pkce.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QHash>
#include <QHostAddress>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrlQuery>
#include <optional>

namespace oauth {

namespace {

// Bytes buffered for one connection. Past this the connection is dropped, so a client that never
// sends the blank line cannot grow its buffer without end.
constexpr int MAX_REQUEST_HEAD = 16 * 1024;

const QByteArray DONE_PAGE =
    QStringLiteral("<!doctype html><meta charset=\"utf-8\"><title>ツグミポスト</title>"
                   "<p>サインインしました。このページを閉じてツグミポストに戻ってください。")
        .toUtf8();
const QByteArray FAILED_PAGE =
    QStringLiteral("<!doctype html><meta charset=\"utf-8\"><title>ツグミポスト</title>"
                   "<p>サインインできませんでした。ツグミポストの表示を確認してください。")
        .toUtf8();

// The page must already be UTF-8 bytes: Content-Length counts bytes, and the size of a QString
// would be too small for Japanese text. An empty page gives a valid answer of length 0.
void answer(QTcpSocket* socket, const QByteArray& status, const QByteArray& page)
{
    socket->write("HTTP/1.1 " + status + "\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
                  QByteArray::number(page.size()) + "\r\nConnection: close\r\n\r\n" + page);
    // Closes only after the queued bytes are written; abort() here would discard the page.
    socket->disconnectFromHost();
}

// The query of a request head's "GET /path?query HTTP/1.1", or none for anything else.
std::optional<QUrlQuery> redirect_query(const QByteArray& head)
{
    // "GET /?code=abc&state=xyz HTTP/1.1" splits into three words, and the middle one is parsed as
    // a relative URL. The caller passes a head that contains a blank line, so the first line break
    // is found.
    const QList<QByteArray> words = head.left(head.indexOf("\r\n")).split(' ');
    if (words.size() != 3 || words[0] != "GET")
        return std::nullopt;
    const QUrl target(QString::fromLatin1(words[1]));
    const QUrlQuery query(target);
    // Browsers also ask for things such as /favicon.ico. Without a code or an error such a request
    // is no redirect, and the wait goes on.
    if (!query.hasQueryItem(QStringLiteral("code")) && !query.hasQueryItem(QStringLiteral("error")))
        return std::nullopt;
    return query;
}

// What the loopback listener heard: the code of the redirect carrying our state, or the error.
struct Redirect
{
    QString code;
    std::optional<OAuthError> error;
};

// Owns the server and the outcome of one sign-in. It works only while an event loop runs on its
// thread, and the result, once set, is not replaced.
class RedirectListener
{
public:
    explicit RedirectListener(QByteArray state)
        : m_state(std::move(state))
    {
        if (!m_server.listen(QHostAddress(QHostAddress::LocalHost), 0))
            throw OAuthError(
                QStringLiteral("サインインの受け口を開けませんでした: %1").arg(m_server.errorString()));
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] { accept(); });
    }
    QString redirect_uri() const { return QStringLiteral("http://127.0.0.1:%1/").arg(m_server.serverPort()); }
    const std::optional<Redirect>& result() const { return m_result; }

private:
    void accept()
    {
        // One newConnection signal can stand for several waiting connections, so the queue is
        // emptied.
        while (QTcpSocket* socket = m_server.nextPendingConnection()) {
            QObject::connect(socket, &QTcpSocket::disconnected, socket, [this, socket] {
                m_heads.remove(socket);
                socket->deleteLater();
            });
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { read(socket); });
        }
    }

    void read(QTcpSocket* socket)
    {
        // TCP may split the head over several readyRead signals; the pieces add up here until the
        // blank line arrives.
        QByteArray& head = m_heads[socket];
        head += socket->readAll();
        if (head.size() > MAX_REQUEST_HEAD) {
            m_heads.remove(socket);
            socket->abort();
            return;
        }
        if (!head.contains("\r\n\r\n"))
            return;
        // take() removes the buffer as it hands the head over, so the reference above must not be
        // used after this line.
        const std::optional<QUrlQuery> query = redirect_query(m_heads.take(socket));
        // The first request with a code or an error settles the result; a reload of the page
        // afterwards gets a 404 and changes nothing.
        if (!query || m_result) {
            answer(socket, "404 Not Found", QByteArray());
            return;
        }
        m_result = judge(*query);
        answer(socket, m_result->error ? "400 Bad Request" : "200 OK",
               m_result->error ? FAILED_PAGE : DONE_PAGE);
    }

    Redirect judge(const QUrlQuery& query) const
    {
        Redirect redirect;
        // The state is compared before anything else is read, so a code or error that came with
        // another state is not used.
        if (query.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded).toLatin1() != m_state) {
            qCWarning(lc_oauth).noquote() << QStringLiteral("サインインの応答の state が一致しません");
            redirect.error = OAuthError(QStringLiteral("サインインの応答が正しくありません（state "
                                                       "が一致しません）。もう一度サインインしてください。"));
        } else if (query.hasQueryItem(QStringLiteral("error"))) {
            const QString error = query.queryItemValue(QStringLiteral("error"), QUrl::FullyDecoded);
            qCWarning(lc_oauth).noquote() << QStringLiteral("サインインが拒否されました: %1").arg(error);
            // The true marks a refusal by the provider, as opposed to a failure that a retry may
            // cure.
            redirect.error =
                OAuthError(QStringLiteral("サインインが拒否されました（%1）。").arg(error), true);
        } else {
            // redirect_query() let the request through for a code or an error, and the error is
            // ruled out above, so a code item is present here.
            redirect.code = query.queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded);
        }
        return redirect;
    }

    QByteArray m_state;
    QTcpServer m_server;
    QHash<QTcpSocket*, QByteArray> m_heads;
    std::optional<Redirect> m_result;
};

} // namespace

QUrl authorization_url(const Provider& provider, const QString& login_hint, const QString& redirect_uri,
                       const QByteArray& state, const QByteArray& code_challenge)
{
    QUrl url(provider.authorization_endpoint);
    // Starts from the endpoint's own query, so parameters already in the configured address
    // survive setQuery() below.
    QUrlQuery query(url);
    query.addQueryItem(QStringLiteral("response_type"), QStringLiteral("code"));
    // Values are percent-encoded beforehand because QUrlQuery leaves a '+' as it is and a server
    // may read that as a space. For example, "a+b" goes in as "a%2Bb". The state and the challenge
    // are added as they are and must therefore be URL-safe already.
    query.addQueryItem(QStringLiteral("client_id"),
                       QString::fromUtf8(QUrl::toPercentEncoding(provider.client_id)));
    query.addQueryItem(QStringLiteral("redirect_uri"),
                       QString::fromUtf8(QUrl::toPercentEncoding(redirect_uri)));
    query.addQueryItem(QStringLiteral("scope"), QString::fromUtf8(QUrl::toPercentEncoding(provider.scope)));
    query.addQueryItem(QStringLiteral("state"), QString::fromLatin1(state));
    query.addQueryItem(QStringLiteral("code_challenge"), QString::fromLatin1(code_challenge));
    query.addQueryItem(QStringLiteral("code_challenge_method"), QStringLiteral("S256"));
    if (!login_hint.isEmpty())
        query.addQueryItem(QStringLiteral("login_hint"),
                           QString::fromUtf8(QUrl::toPercentEncoding(login_hint)));
    // Google hands out a refresh token only for offline access.
    if (url.host() == QLatin1String("accounts.google.com")) {
        query.addQueryItem(QStringLiteral("access_type"), QStringLiteral("offline"));
        // Asks for consent again even if the user granted it before; Google may otherwise leave
        // out the refresh token on a repeated sign-in.
        query.addQueryItem(QStringLiteral("prompt"), QStringLiteral("consent"));
    }
    url.setQuery(query);
    return url;
}

StoredTokens sign_in(const Provider& provider, const QString& email, const SignInOptions& options)
{
    if (provider.client_id.isEmpty())
        throw OAuthError(
            QStringLiteral(
                "%1 のクライアントIDが設定されていません。アカウントの詳細設定で入力してください。")
                .arg(provider.name));
    // The state travels through the browser in the clear. Of the verifier only the S256 challenge
    // does, so an intercepted code cannot be exchanged without the value kept here.
    const QByteArray state = random_url_token(24);
    const QByteArray verifier = random_url_token(32);
    RedirectListener listener(state);
    const QUrl url =
        authorization_url(provider, email, listener.redirect_uri(), state, s256_challenge(verifier));
    qCInfo(lc_oauth).noquote() << QStringLiteral("%1: %2 へのサインインを始めます（受け口 %3）")
                                      .arg(email, provider.name, listener.redirect_uri());
    if (options.open_browser)
        options.open_browser(url);
    // The limit counts from the return of open_browser, so time spent inside that callback is not
    // charged to the user.
    QElapsedTimer clock;
    clock.start();
    QEventLoop loop;
    QTimer tick;
    // WaitForMoreEvents sleeps until some event comes. This timer supplies one every 100 ms, so
    // the loop gets to check the time limit and the cancel callback even when no connection
    // arrives.
    tick.start(100);
    while (!listener.result() && clock.elapsed() < options.timeout_ms) {
        if (options.cancelled && options.cancelled())
            throw OAuthError(QStringLiteral("サインインを中止しました。"));
        loop.processEvents(QEventLoop::WaitForMoreEvents);
    }
    if (!listener.result())
        throw OAuthError(
            QStringLiteral(
                "サインインが時間内に完了しませんでした（%1 秒）。もう一度サインインしてください。")
                .arg(options.timeout_ms / 1000));
    // Let the browser's page go out before the exchange blocks the loop.
    QTimer::singleShot(0, &loop, &QEventLoop::quit);
    loop.exec();
    // Thrown only now, after the loop above has run, so that the failure page also gets its chance
    // to reach the browser.
    if (listener.result()->error)
        throw *listener.result()->error;
    // The redirect URI must equal the one in the authorization request, port included; the
    // listener is still open and gives the same string.
    StoredTokens tokens = exchange_code(provider, listener.result()->code, QString::fromLatin1(verifier),
                                        listener.redirect_uri(), options.http);
    // Not a failure: the access token works until it expires, but there is then nothing to renew
    // it with.
    if (tokens.refresh_token.isEmpty())
        qCWarning(lc_oauth).noquote() << QStringLiteral("%1: 更新トークンが発行されませんでした").arg(email);
    return tokens;
}

} // namespace oauth
