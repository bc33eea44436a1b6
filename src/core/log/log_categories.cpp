/*
 * Instantiates the categories that the header declares; each macro line defines a function, so
 * repeating one in another source file breaks the link.
 */
#include "log/log_categories.h"

Q_LOGGING_CATEGORY(lc_store, "database")
Q_LOGGING_CATEGORY(lc_mail_decode, "mail")
Q_LOGGING_CATEGORY(lc_receiver, "receiver")
Q_LOGGING_CATEGORY(lc_fetch, "fetch")
Q_LOGGING_CATEGORY(lc_update_check, "update_check")
Q_LOGGING_CATEGORY(lc_main, "main")
Q_LOGGING_CATEGORY(lc_main_window, "main_window")
Q_LOGGING_CATEGORY(lc_notification, "notification")
Q_LOGGING_CATEGORY(lc_cli, "cli")
Q_LOGGING_CATEGORY(lc_oauth, "oauth")
