#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace test_support {

// Collects the warning lines of one logging category, and every message of any category and level,
// while it lives (the previous handler is restored).
class LogCapture
{
public:
    explicit LogCapture(const char* category);
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    QStringList warnings() const;
    QStringList all() const;
};

} // namespace test_support
