#include "platform/credential_store.h"

#include "shell/app_name.h"

#include <QCoreApplication>
#ifndef Q_OS_WIN
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QMap>
#endif
#include <QMutex>
#include <QMutexLocker>
#include <QSemaphore>
#include <QThread>
#include <memory>
#include <qt6keychain/keychain.h>

namespace platform {

namespace {

// QtKeychain queues every job through one process-wide executor object that is not thread-safe and
// hears of a finished job through a signal delivered on the executor's own thread. Jobs started from
// several threads therefore race on that queue, and a job started while the executor's thread is
// blocked (the GUI thread waiting for the fetch worker) never starts. So every job is created, run and
// destroyed on one thread of our own with its own event loop; callers hand the job over and wait.
class KeychainThread
{
public:
    // The object whose thread runs the jobs; null when there is no application object (any more).
    static QObject* context()
    {
        QMutexLocker lock(&s_mutex);
        if (!s_context && QCoreApplication::instance()) {
            auto* thread = new QThread;
            thread->setObjectName(QStringLiteral("credential-store"));
            s_context = new QObject;
            s_context->moveToThread(thread);
            QObject::connect(thread, &QThread::finished, s_context, &QObject::deleteLater);
            // The QThread object belongs to the main thread, whichever thread got here first.
            thread->moveToThread(QCoreApplication::instance()->thread());
            thread->start();
            s_thread = thread;
            qAddPostRoutine(&KeychainThread::stop);
        }
        return s_context;
    }

private:
    // Runs when the application object is destroyed: ends the thread before Qt goes away.
    static void stop()
    {
        QMutexLocker lock(&s_mutex);
        if (!s_thread)
            return;
        s_thread->quit();
        s_thread->wait();
        delete s_thread;
        s_thread = nullptr;
        s_context = nullptr;
    }

    static inline QMutex s_mutex;
    static inline QThread* s_thread = nullptr;
    static inline QObject* s_context = nullptr;
};

struct Outcome
{
    QKeychain::Error error = QKeychain::NoError;
    QString error_text;
    QString text;
};

// Shared between the waiting caller and the keychain thread, so that a caller that gave up waiting
// leaves nothing dangling. `outcome` is read only after `done` was acquired.
struct Handoff
{
    QSemaphore done;
    Outcome outcome;
};

// A job of a store that does not answer at all (a prompt nobody can see, a hung daemon) must not hold
// the fetch worker for ever.
constexpr int JOB_TIMEOUT_MS = 60000;

// Creates the job on the keychain thread with `make`, runs it and waits for its end.
template <typename MakeJob> Outcome run_job(MakeJob make)
{
    QObject* context = KeychainThread::context();
    if (!context)
        return {QKeychain::OtherError,
                QStringLiteral("資格情報ストアを使えません（アプリケーションが終了しています）"),
                {}};
    auto handoff = std::make_shared<Handoff>();
    QMetaObject::invokeMethod(
        context,
        [handoff, make, context] {
            QKeychain::Job* job = make();
            job->setAutoDelete(true);
            // Never a plain-text file when the store is missing: the job fails instead.
            job->setInsecureFallback(false);
            QObject::connect(job, &QKeychain::Job::finished, context, [handoff](QKeychain::Job* finished) {
                handoff->outcome.error = finished->error();
                handoff->outcome.error_text = finished->errorString();
                if (auto* read = qobject_cast<QKeychain::ReadPasswordJob*>(finished))
                    handoff->outcome.text = read->textData();
                handoff->done.release();
            });
            job->start();
        },
        Qt::QueuedConnection);
    if (!handoff->done.tryAcquire(1, JOB_TIMEOUT_MS))
        return {QKeychain::OtherError, QStringLiteral("資格情報ストアが応答しません"), {}};
    return handoff->outcome;
}

QString job_message(const Outcome& outcome)
{
    return outcome.error_text.isEmpty()
               ? QStringLiteral("資格情報ストアのエラー（%1）").arg(static_cast<int>(outcome.error))
               : outcome.error_text;
}

#ifndef Q_OS_WIN
// QtKeychain reads through libsecret, which answers a lookup that found only locked items, and could not
// unlock them (the prompt refused, cancelled or impossible to show), as "no such entry". After that
// answer the Secret Service is asked directly whether it holds a locked item for the user. A service
// that cannot be asked counts as holding none.
bool locked_entry_exists(const QString& user)
{
    using Attributes = QMap<QString, QString>;
    static const QMetaType registered = qDBusRegisterMetaType<Attributes>();
    Q_UNUSED(registered);
    QDBusMessage search = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.secrets"), QStringLiteral("/org/freedesktop/secrets"),
        QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("SearchItems"));
    // The attributes QtKeychain gives its items: the service as "server", the key as "user".
    const Attributes attributes{{QStringLiteral("server"), credential_service()},
                                {QStringLiteral("user"), user}};
    search << QVariant::fromValue(attributes);
    const QDBusMessage reply = QDBusConnection::sessionBus().call(search, QDBus::Block, JOB_TIMEOUT_MS);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 2)
        return false;
    return !qdbus_cast<QList<QDBusObjectPath>>(reply.arguments().at(1)).isEmpty();
}
#else
// Credential Manager has no locked state.
bool locked_entry_exists(const QString&)
{
    return false;
}
#endif

} // namespace

QString credential_service()
{
    return shell::APP_NAME;
}

void store_secret(const QString& user, const QString& secret)
{
    const Outcome outcome = run_job([user, secret] {
        auto* job = new QKeychain::WritePasswordJob(credential_service());
        job->setKey(user);
        job->setTextData(secret);
        return job;
    });
    if (outcome.error != QKeychain::NoError)
        throw CredentialError(job_message(outcome));
}

std::optional<QString> read_secret(const QString& user)
{
    const Outcome outcome = run_job([user] {
        auto* job = new QKeychain::ReadPasswordJob(credential_service());
        job->setKey(user);
        return job;
    });
    if (outcome.error == QKeychain::EntryNotFound) {
        // Never an absence for a locked entry: the caller would log in without the password.
        if (locked_entry_exists(user))
            throw CredentialError(LOCKED_STORE_TEXT, true);
        return std::nullopt;
    }
    if (outcome.error != QKeychain::NoError)
        throw CredentialError(job_message(outcome));
    return outcome.text;
}

void delete_secret(const QString& user)
{
    const Outcome outcome = run_job([user] {
        auto* job = new QKeychain::DeletePasswordJob(credential_service());
        job->setKey(user);
        return job;
    });
    if (outcome.error != QKeychain::NoError && outcome.error != QKeychain::EntryNotFound)
        throw CredentialError(job_message(outcome));
}

} // namespace platform
