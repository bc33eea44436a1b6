#pragma once

#include <QLoggingCategory>

// Every logging category of the program, each defined once in log_categories.cpp. A category's name is
// the component written into each line of the log ("... [INFO] fetch: ..."), which users read and tests
// match, so the names stay as they are; parts that report on one subject share its category.
//
//     qCInfo(lc_fetch, "%d 件受信", count);
Q_DECLARE_LOGGING_CATEGORY(lc_store)        // "database": schema, connections, the search index
Q_DECLARE_LOGGING_CATEGORY(lc_mail_decode)  // "mail": the message decoder (unknown charsets)
Q_DECLARE_LOGGING_CATEGORY(lc_receiver)     // "receiver": the IMAP receiver
Q_DECLARE_LOGGING_CATEGORY(lc_fetch)        // "fetch": the fetch worker
Q_DECLARE_LOGGING_CATEGORY(lc_update_check) // "update_check": the check's thread and its menu entry
Q_DECLARE_LOGGING_CATEGORY(lc_main)         // "main": start-up of the window program
Q_DECLARE_LOGGING_CATEGORY(lc_main_window)  // "main_window": the window and its parts
Q_DECLARE_LOGGING_CATEGORY(lc_notification) // "notification": the toast, the sound, their settings
Q_DECLARE_LOGGING_CATEGORY(lc_cli)          // "cli": the command-line client
Q_DECLARE_LOGGING_CATEGORY(lc_oauth)        // "oauth": OAuth 2.0 sign-in and token refresh
