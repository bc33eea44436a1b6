/*
 * Runs one version check on a worker thread: it sends the request, waits in that thread's own
 * event loop and turns the outcome into a signal. An oversized reply or a passed deadline aborts
 * the reply, whose finished signal ends the loop just as a normal end does. run() then uses the
 * exit code and m_stopped to choose between silence and a result, and body_of() turns the recorded
 * abort reason or a network error into an UpdateCheckError caught in run().
 */
#include "shell/update_check_thread.h"

#include "log/log_categories.h"
#include "shell/update_reply.h"

#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <optional>

namespace shell {
namespace {

// Why a reply was aborted by this side; Qt reports each of these only as "operation cancelled".
enum class AbortReason {
    None,
    TooLarge,
    Deadline,
};

QNetworkRequest build_request(const QUrl& url, const QString& current, const UpdateCheckLimits& limits)
{
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::UserAgentHeader, QStringLiteral("TsugumiPost/%1").arg(current));
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(UPDATE_MAX_REDIRECTS);
    request.setTransferTimeout(static_cast<int>(limits.transfer_timeout.count()));
    // The reply is read as sent; a compressed body could hide its real size from the cap.
    request.setRawHeader(QByteArrayLiteral("Accept-Encoding"), QByteArrayLiteral("identity"));
    return request;
}

QByteArray body_of(QNetworkReply& reply, AbortReason reason)
{
    if (reason == AbortReason::TooLarge)
        throw UpdateCheckError(
            UpdateFailureKind::Reply,
            QStringLiteral("応答が大きすぎます（%1 バイトを超えています）").arg(UPDATE_REPLY_MAX_BYTES));
    if (reason == AbortReason::Deadline)
        throw UpdateCheckError(UpdateFailureKind::Network,
                               QStringLiteral("応答が期限内に完了しませんでした"));
    // The transfer time-out is the one abort that Qt itself makes.
    if (reply.error() == QNetworkReply::OperationCanceledError)
        throw UpdateCheckError(UpdateFailureKind::Network,
                               QStringLiteral("サーバーが応答しません（タイムアウト）"));
    if (reply.error() != QNetworkReply::NoError)
        throw UpdateCheckError(UpdateFailureKind::Network, reply.errorString());
    // One byte past the cap, 65537 at most, lets read_update_reply() recognise an oversized body
    // instead of parsing a cut one.
    return reply.read(UPDATE_REPLY_MAX_BYTES + 1);
}

} // namespace

UpdateCheckThread::UpdateCheckThread(const QString& base_url, const QString& current,
                                     UpdateCheckLimits limits, QObject* parent)
    : QThread(parent)
    , m_base_url(base_url)
    , m_current(current)
    , m_limits(limits)
{
}

UpdateCheckThread::~UpdateCheckThread()
{
    // run() reads the members, so they must outlive it; Qt also ends the program when a running
    // QThread is destroyed.
    stop();
    wait();
}

void UpdateCheckThread::stop()
{
    // start() clears an earlier exit request, so a stop made before the thread starts is known
    // only by this flag.
    m_stopped = true;
    exit(1);
}

void UpdateCheckThread::run()
{
    // Created here rather than in the constructor, so that manager, reply and timer belong to this
    // thread and its exec() serves them.
    QNetworkAccessManager manager;
    QNetworkReply* reply =
        manager.get(build_request(update_request_url(m_base_url, m_current), m_current, m_limits));
    AbortReason reason = AbortReason::None;
    const auto abort_for = [&reason, reply](AbortReason why) {
        // The first reason is kept, so a later abort cannot change the error that body_of()
        // reports.
        if (reason == AbortReason::None)
            reason = why;
        reply->abort();
    };
    // With reply as context the handler runs on this thread, while the QThread object belongs to
    // its creator's. total is -1 while the size is unknown, so received is tested too.
    connect(reply, &QNetworkReply::downloadProgress, reply, [&abort_for](qint64 received, qint64 total) {
        if (received > UPDATE_REPLY_MAX_BYTES || total > UPDATE_REPLY_MAX_BYTES)
            abort_for(AbortReason::TooLarge);
    });
    QTimer deadline;
    deadline.setSingleShot(true);
    connect(&deadline, &QTimer::timeout, reply, [&abort_for] { abort_for(AbortReason::Deadline); });
    deadline.start(m_limits.deadline);
    connect(reply, &QNetworkReply::finished, reply, [this] { exit(0); });

    const int code = m_stopped ? 1 : exec();
    if (code != 0 || m_stopped) {
        // Disconnected first, since abort() emits finished and would call the handler above.
        reply->disconnect();
        reply->abort();
        delete reply;
        return;
    }
    try {
        const UpdateDecision decision = read_update_reply(body_of(*reply, reason), m_current);
        delete reply;
        qCInfo(lc_update_check, "%s",
               qUtf8Printable(
                   QStringLiteral("バージョン確認: 現在=%1 最新=%2").arg(m_current, decision.latest)));
        if (decision.update_available)
            Q_EMIT update_available(decision.latest, decision.download_url);
        else
            Q_EMIT no_update();
    } catch (const UpdateCheckError& e) {
        delete reply;
        const QString line = e.kind() == UpdateFailureKind::Network
                                 ? QStringLiteral("バージョン確認失敗（ネットワーク）: %1")
                                 : QStringLiteral("バージョン確認失敗: %1");
        qCDebug(lc_update_check, "%s", qUtf8Printable(line.arg(e.message())));
        Q_EMIT check_failed(e.message());
    }
}

} // namespace shell
