#pragma once

#include "fetch/fetch_thread.h"
#include "gui/common/ui_prompts.h"
#include "gui/fetch/fetch_worker.h"
#include "gui/tray/notification_sound.h"
#include "gui/tray/system_tray.h"

#include <QDialog>
#include <QList>
#include <QMutex>
#include <QPointer>
#include <QStringList>
#include <atomic>
#include <cstring>
#include <functional>
#include <optional>

namespace gui_test {

// A fetch worker whose run is the test's script, on a real thread like the real worker: it emits the
// worker's signals and may store mail through the core from its own thread.
class ScriptedFetch : public fetch::FetchThread
{
public:
    using Script = std::function<void(ScriptedFetch&)>;

    ScriptedFetch(QObject* parent, std::optional<QList<qint64>> ids, Script script)
        : fetch::FetchThread(parent, std::move(ids))
        , m_script(std::move(script))
    {
    }

    ~ScriptedFetch() override
    {
        request_stop();
        wait();
    }

    // Runs on the fetch thread: waits until a stop is requested or the test releases it.
    void wait_for_stop_or_release()
    {
        while (!stop_requested() && !released.load())
            QThread::msleep(5);
    }

    std::atomic<bool> released{false};
    std::atomic<bool> ended{false};

protected:
    void run() override
    {
        if (m_script)
            m_script(*this);
        ended.store(true);
    }

private:
    Script m_script;
};

// Hands the window scripted workers while it lives and remembers each one with the ids it was made for.
class ScriptedWorkers
{
public:
    explicit ScriptedWorkers(ScriptedFetch::Script script = {})
        : m_script(std::move(script))
    {
        gui::set_fetch_worker_factory([this](QObject* parent, const std::optional<QList<qint64>>& ids) {
            auto* worker = new ScriptedFetch(parent, ids, m_script);
            m_workers.append(worker);
            m_ids.append(ids);
            return worker;
        });
    }
    ~ScriptedWorkers() { gui::set_fetch_worker_factory({}); }
    ScriptedWorkers(const ScriptedWorkers&) = delete;
    ScriptedWorkers& operator=(const ScriptedWorkers&) = delete;

    void set_script(ScriptedFetch::Script script) { m_script = std::move(script); }
    int count() const { return int(m_workers.size()); }
    ScriptedFetch* last() const { return m_workers.isEmpty() ? nullptr : m_workers.last().data(); }
    std::optional<QList<qint64>> ids(int index) const { return m_ids.value(index); }

private:
    ScriptedFetch::Script m_script;
    QList<QPointer<ScriptedFetch>> m_workers;
    QList<std::optional<QList<qint64>>> m_ids;
};

// Collects the main window's log lines as "LEVEL message" while it lives.
class WindowLog
{
public:
    WindowLog()
    {
        instance() = this;
        m_previous = qInstallMessageHandler(&WindowLog::handle);
    }
    ~WindowLog()
    {
        qInstallMessageHandler(m_previous);
        instance() = nullptr;
    }
    WindowLog(const WindowLog&) = delete;
    WindowLog& operator=(const WindowLog&) = delete;

    QStringList lines() const
    {
        QMutexLocker lock(&m_mutex);
        return m_lines;
    }

private:
    static WindowLog*& instance()
    {
        static WindowLog* log = nullptr;
        return log;
    }
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message)
    {
        WindowLog* self = instance();
        if (self == nullptr)
            return;
        if (context.category != nullptr && std::strcmp(context.category, "main_window") == 0) {
            const char* level = type == QtInfoMsg       ? "INFO"
                                : type == QtWarningMsg  ? "WARNING"
                                : type == QtCriticalMsg ? "ERROR"
                                                        : "DEBUG";
            QMutexLocker lock(&self->m_mutex);
            self->m_lines.append(QString::fromLatin1(level) + QLatin1Char(' ') + message);
        }
        if (self->m_previous != nullptr)
            self->m_previous(type, context, message);
    }

    mutable QMutex m_mutex;
    QStringList m_lines;
    QtMessageHandler m_previous = nullptr;
};

// Counts the notification sounds instead of playing them.
class SoundCounter
{
public:
    SoundCounter()
    {
        gui::set_notification_sound_backend({[this] {
                                                 ++m_played;
                                                 return true;
                                             },
                                             [] {}});
    }
    ~SoundCounter() { gui::set_notification_sound_backend({}); }
    SoundCounter(const SoundCounter&) = delete;
    SoundCounter& operator=(const SoundCounter&) = delete;
    int played() const { return m_played; }

private:
    int m_played = 0;
};

// Plays the user's part in the window's own dialogs while it lives.
class DialogScript
{
public:
    explicit DialogScript(gui::DialogHandler handler) { gui::set_dialog_handler(std::move(handler)); }
    ~DialogScript() { gui::set_dialog_handler({}); }
    DialogScript(const DialogScript&) = delete;
    DialogScript& operator=(const DialogScript&) = delete;
};

// Answers whether a system tray exists while it lives.
class TrayProbe
{
public:
    explicit TrayProbe(std::function<bool()> probe) { gui::set_system_tray_probe(std::move(probe)); }
    ~TrayProbe() { gui::set_system_tray_probe({}); }
    TrayProbe(const TrayProbe&) = delete;
    TrayProbe& operator=(const TrayProbe&) = delete;
};

} // namespace gui_test
