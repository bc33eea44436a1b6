#pragma once

#include <QLoggingCategory>

// Log lines of the window and its parts (category "main_window").
Q_DECLARE_LOGGING_CATEGORY(lc_main_window)
