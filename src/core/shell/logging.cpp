/*
 * Sends Qt's log messages to a file that is rotated by size. setup_logging() opens the file and
 * then installs a message handler, which formats each message that is not a debug message as one
 * line and writes it under a mutex. While the handler is installed, only fatal messages are also
 * passed to the previous one. stop_logging() puts the previous handler back before it deletes the
 * log. Setup and stop change the handler variables outside the mutex, so the two must not run at
 * the same time.
 */
#include "shell/logging.h"

#include "shell/paths.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QMutex>
#include <memory>
#include <stdexcept>

namespace shell {

namespace {

// The open log file with its rotation. Not locked itself: the message handler serialises every use.
class RotatingLog
{
public:
    explicit RotatingLog(const QString& path)
        : m_file(path)
    {
    }

    bool open() { return m_file.open(QIODevice::WriteOnly | QIODevice::Append); }
    QString error_text() const { return m_file.errorString(); }

    void write(const QByteArray& line)
    {
        // The file is closed here when reopening it after a rotation failed; lines are then
        // dropped.
        if (!m_file.isOpen())
            return;
        const qint64 size = m_file.size();
        // An empty file is never rotated, so a single line longer than the limit is still written,
        // whole, to a file of its own.
        if (size > 0 && size + line.size() >= LOG_MAX_BYTES)
            rotate();
        if (!m_file.isOpen())
            return;
        m_file.write(line);
        // Flushing hands the line to the system at once, so it is not lost in the buffer when a
        // fatal message ends the process.
        m_file.flush();
    }

private:
    // A failed rename (a backup held open elsewhere) is not fatal: logging goes on into whatever file
    // can be reopened, as a log must never stop the program.
    void rotate()
    {
        const QString base = m_file.fileName();
        // Windows does not rename a file that is open, so it is closed first.
        m_file.close();
        // QFile::rename does not overwrite, so each target name must be free. With three backups,
        // ".3" is deleted, ".2" becomes ".3", ".1" becomes ".2", and the log itself becomes ".1".
        QFile::remove(base + QStringLiteral(".%1").arg(LOG_BACKUP_COUNT));
        for (int i = LOG_BACKUP_COUNT - 1; i >= 1; --i) {
            const QString from = base + QStringLiteral(".%1").arg(i);
            if (QFile::exists(from))
                QFile::rename(from, base + QStringLiteral(".%1").arg(i + 1));
        }
        QFile::rename(base, base + QStringLiteral(".1"));
        // Append keeps the old content if the rename failed; the next line that would reach the
        // limit then tries to rotate again.
        m_file.open(QIODevice::WriteOnly | QIODevice::Append);
    }

    QFile m_file;
};

QBasicMutex g_mutex;
RotatingLog* g_log = nullptr; // guarded by g_mutex
QtMessageHandler g_previous = nullptr;
bool g_installed = false;

const char* level_name(QtMsgType type)
{
    switch (type) {
    case QtInfoMsg:
        return "INFO";
    case QtWarningMsg:
        return "WARNING";
    case QtCriticalMsg:
        return "ERROR";
    case QtFatalMsg:
        return "CRITICAL";
    case QtDebugMsg:
        break;
    }
    return "DEBUG";
}

// Keeps one message on one line of the log. Backslashes are not doubled, so a literal "\n" in a
// message looks the same as an escaped line break.
QString escaped(QString message)
{
    message.replace(QLatin1Char('\r'), QLatin1String("\\r"));
    message.replace(QLatin1Char('\n'), QLatin1String("\\n"));
    return message;
}

QByteArray format_line(QtMsgType type, const char* category, const QString& message)
{
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss,zzz"));
    QByteArray line = stamp.toUtf8();
    line += " [";
    line += level_name(type);
    line += "] ";
    line += category != nullptr ? category : "default";
    line += ": ";
    line += escaped(message).toUtf8();
    line += '\n';
    return line;
}

void handle_message(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    // Checked here as well as in the filter rules, because the environment can override those
    // rules.
    if (type != QtDebugMsg) {
        QMutexLocker lock(&g_mutex);
        if (g_log != nullptr)
            g_log->write(format_line(type, context.category, message));
    }
    // A fatal message also goes to the previous destination; Qt aborts once the handler returns.
    if (type == QtFatalMsg && g_previous != nullptr)
        g_previous(type, context, message);
}

} // namespace

void setup_logging()
{
    const QString path = log_path();
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        throw std::runtime_error(QStringLiteral("データフォルダを作成できません: %1")
                                     .arg(QFileInfo(path).absolutePath())
                                     .toStdString());
    // The new log is opened before the old one is touched, so a failed repeat call leaves the
    // current log running.
    auto log = std::make_unique<RotatingLog>(path);
    if (!log->open())
        throw std::runtime_error(
            QStringLiteral("ログファイルを開けません: %1 (%2)").arg(path, log->error_text()).toStdString());
    {
        QMutexLocker lock(&g_mutex);
        delete g_log;
        g_log = log.release();
    }
    // Debug lines are never written, so they need not be formatted either.
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    // A repeat call changes only the file. Installing again would store handle_message as its own
    // predecessor, and a fatal message would then call it without end.
    if (!g_installed) {
        g_previous = qInstallMessageHandler(handle_message);
        g_installed = true;
    }
}

void stop_logging()
{
    if (g_installed) {
        qInstallMessageHandler(g_previous);
        g_previous = nullptr;
        g_installed = false;
    }
    QMutexLocker lock(&g_mutex);
    delete g_log;
    g_log = nullptr;
}

} // namespace shell
