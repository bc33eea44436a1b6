/*
 * Installs a process-wide message handler that records messages and passes them on to the previous
 * one. The lists, category and previous handler are shared globals, so only one LogCapture may
 * live at a time.
 */
#include "support/log_capture.h"

#include <QMutex>
#include <cstring>

namespace test_support {

namespace {

QMutex g_mutex;
QStringList g_warnings;
QStringList g_all;
const char* g_category = nullptr;
QtMessageHandler g_previous = nullptr;

void handler(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    {
        QMutexLocker lock(&g_mutex);
        g_all.append(message);
        if (type == QtWarningMsg && g_category && context.category &&
            std::strcmp(context.category, g_category) == 0)
            g_warnings.append(message);
    }
    if (g_previous)
        g_previous(type, context, message);
}

} // namespace

LogCapture::LogCapture(const char* category)
{
    // Holding the lock across the installation makes a message from another thread wait until
    // g_previous is set.
    QMutexLocker lock(&g_mutex);
    g_warnings.clear();
    g_all.clear();
    // Only the pointer is kept, so the category text must outlive the capture.
    g_category = category;
    g_previous = qInstallMessageHandler(handler);
}

LogCapture::~LogCapture()
{
    qInstallMessageHandler(g_previous);
    QMutexLocker lock(&g_mutex);
    g_category = nullptr;
}

QStringList LogCapture::warnings() const
{
    QMutexLocker lock(&g_mutex);
    return g_warnings;
}

QStringList LogCapture::all() const
{
    QMutexLocker lock(&g_mutex);
    return g_all;
}

} // namespace test_support
