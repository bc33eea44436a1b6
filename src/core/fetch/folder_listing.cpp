/*
 * Fetches the folder list on its own thread and reports it, or the reason it failed, through one
 * signal. run() lends the receiver a stop check that watches both the clock and the stop flag.
 * Either one makes the receiver throw, and the catch then picks the text that fits the cause.
 */
#include "fetch/folder_listing.h"

#include "fetch/connection_test.h"
#include "mail/receive_error.h"

#include <QElapsedTimer>
#include <exception>

namespace fetch {

FolderListing::FolderListing(QString host, int port, bool use_ssl, QString email, QString password,
                             QObject* parent)
    : QThread(parent)
    , m_host(std::move(host))
    , m_port(port)
    , m_use_ssl(use_ssl)
    , m_email(std::move(email))
    , m_password(std::move(password))
{
}

FolderListing::~FolderListing()
{
    request_stop();
    wait();
}

void FolderListing::run()
{
    QElapsedTimer clock;
    clock.start();
    bool timed_out = false;
    // Remembers that the time limit was the cause, since a stopped ReceiveError looks the same for
    // a time-out and a request_stop().
    const auto stop_check = [this, &clock, &timed_out] {
        if (clock.elapsed() >= m_time_limit_ms)
            timed_out = true;
        return timed_out || m_stop.load();
    };
    try {
        mail::MailReceiver receiver(m_host, m_port, m_use_ssl, m_email, m_password);
        receiver.set_stop_check(stop_check);
        std::vector<mail::ServerFolder> folders;
        {
            const mail::ReceiverSession session(receiver);
            folders = receiver.list_folders();
        }
        Q_EMIT listed(QList<mail::ServerFolder>(folders.begin(), folders.end()));
    } catch (const mail::ReceiveError& e) {
        // The limit is rounded up to whole seconds for the text: 30000 ms gives 30, 1500 ms gives
        // 2.
        if (e.stopped())
            Q_EMIT error(timed_out ? ConnectionTest::time_out_text(m_host, (m_time_limit_ms + 999) / 1000)
                                   : QStringLiteral("フォルダの読み込みを中止しました。"));
        else
            Q_EMIT error(e.message());
    } catch (const std::exception& e) {
        Q_EMIT error(QString::fromUtf8(e.what()));
    }
}

} // namespace fetch
