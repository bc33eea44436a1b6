#pragma once

#include <QtGlobal>

// The application log: one UTF-8 file, tsugumipost.log in the data directory, written through Qt's
// message handler so that every component logs with qCInfo / qCWarning / qCCritical on its own
// logging category, all of them declared in log/log_categories.h. The category name is the component
// written into the line:
//
//     qCInfo(lc_fetch, "%d 件受信", count);   // "... [INFO] fetch: 3 件受信"
//
// Line layout: "YYYY-MM-DD HH:MM:SS,mmm [LEVEL] component: message", local time. INFO, WARNING and
// ERROR (qCritical) lines are written; debug lines never are. CR and LF inside a message are written
// as the two-character escapes \r and \n, so one record is always one line and a text taken from a
// server cannot forge a log line.
//
// Before a line is written, when the file is not empty and its size plus the line's UTF-8 bytes would
// reach LOG_MAX_BYTES, the file rotates: .2 becomes .3 (the old .3 is dropped), .1 becomes .2, the log
// becomes .1, and a new empty log is started. At most four log files exist.
//
// Any thread may log: formatting, the rotation test, the renames and the write happen under one lock.
namespace shell {

inline constexpr qint64 LOG_MAX_BYTES = 5242880;
inline constexpr int LOG_BACKUP_COUNT = 3;

// Creates the data directory, opens the log in append mode and installs the message handler.
// Throws std::runtime_error (a Japanese message naming the path) when the log cannot be opened.
// Calling it again reopens the log at the current data directory.
void setup_logging();

// Restores the message handler that was installed before setup_logging and closes the log.
void stop_logging();

} // namespace shell
