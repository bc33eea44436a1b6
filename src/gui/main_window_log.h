#pragma once

#include <QLoggingCategory>

// Log lines of the main window and its panes ("main_window").
Q_DECLARE_LOGGING_CATEGORY(lc_main_window)
