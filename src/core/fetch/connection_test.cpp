#include "fetch/connection_test.h"

#include "mail/mail_receiver.h"
#include "mail/receive_error.h"
#include "oauth/account_tokens.h"

#include <QElapsedTimer>
#include <exception>

namespace fetch {

ConnectionTest::ConnectionTest(QString host, int port, bool use_ssl, QString email, QString password,
                               QObject* parent)
    : QThread(parent)
    , m_host(std::move(host))
    , m_port(port)
    , m_use_ssl(use_ssl)
    , m_email(std::move(email))
    , m_password(std::move(password))
{
}

ConnectionTest::~ConnectionTest()
{
    // Only reached when the owner broke the contract; waiting beats freeing a running thread.
    request_stop();
    wait();
}

QString ConnectionTest::time_out_text(const QString& host, int seconds)
{
    return QStringLiteral("サーバー「%1」から %2 秒以内に応答がありませんでした。\n"
                          "・ホスト名・ポート番号・SSL/TLS の設定を確認してください")
        .arg(host)
        .arg(seconds);
}

void ConnectionTest::run()
{
    QElapsedTimer clock;
    clock.start();
    bool timed_out = false;
    // The receiver polls this while it waits on the network, so the limit covers connecting, the TLS
    // handshake, the greeting and the login alike.
    const auto stop_check = [this, &clock, &timed_out] {
        if (clock.elapsed() >= m_time_limit_ms)
            timed_out = true;
        return timed_out || m_stop.load();
    };
    try {
        mail::MailReceiver receiver(m_host, m_port, m_use_ssl, m_email, m_password);
        receiver.set_stop_check(stop_check);
        if (m_oauth)
            receiver.set_oauth_login(
                oauth::account_login(oauth::provider_of_account(m_host), m_email, {{}, m_time_limit_ms}));
        {
            const mail::ReceiverSession session(receiver); // logs out when the scope ends
        }
        Q_EMIT success();
    } catch (const mail::ReceiveError& e) {
        if (e.stopped())
            Q_EMIT error(timed_out ? time_out_text(m_host, (m_time_limit_ms + 999) / 1000)
                                   : QStringLiteral("接続テストを中止しました。"));
        else
            Q_EMIT error(e.message());
    } catch (const std::exception& e) {
        Q_EMIT error(QString::fromUtf8(e.what()));
    }
}

} // namespace fetch
