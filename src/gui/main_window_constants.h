#pragma once

#include <QString>
#include <Qt>

// Names shared by the main window, its sidebar, its mail list and the search dialog.
inline const QString APP_NAME = QStringLiteral("ツグミポスト");
inline const QString AUTOSTART_KEY = QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Run");

// Item data roles in column 0 of a sidebar row: the row's kind and its id (account id, folder id,
// FOLDER_NONE for the unsorted row, null for the all-mail row).
inline constexpr int TREE_ROLE_TYPE = Qt::UserRole;
inline constexpr int TREE_ROLE_ID = Qt::UserRole + 1;

inline const QString TREE_TYPE_ALL = QStringLiteral("all");
inline const QString TREE_TYPE_FOLDER = QStringLiteral("folder");
inline const QString TREE_TYPE_UNCAT = QStringLiteral("uncat");
inline const QString TREE_TYPE_ACCOUNT = QStringLiteral("account");

// Drag payload of mail ids: decimal ids joined by "," as UTF-8.
inline const QString MIME_MAIL_IDS = QStringLiteral("application/x-tsugumipost-mail-ids");

// Item data role of a mail list row holding the receiving account's colour ("#RRGGBB").
inline constexpr int MAIL_ROLE_ACCOUNT_COLOR = Qt::UserRole + 10;
