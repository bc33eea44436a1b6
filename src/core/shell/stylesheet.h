#pragma once

#include "shell/appearance.h"

#include <QString>

// The one Qt style sheet that gives every window its look. Widgets are styled only through it: they
// set the object names it targets (primaryBtn, secondaryBtn, dangerLink, navLinkBtn, pendingTrayBtn,
// folderSidebar, mailList, bodyView, hintBox, fromLabel, dateLabel, emptyHint, nextFetchLabel, resultCount,
// statusPill, statusDotOk, statusDotWarn, permittedBanner, permittedDot, cardFrame, cardTitle,
// mutedHint, clearFilterBtn, logView, accountBadge, mailSubject, importList, importNote, importFile,
// importCount, toastAccent, toastTitle, toastMessage, toastClose) and the properties "slim" on
// secondaryBtn, "fetchState" on statusPill and "chosen" on importFile, and never call setStyleSheet
// themselves.
namespace shell {

// The complete style sheet for the settings: palette by is_dark, fonts, accent and its two darker
// shades, list item padding by the list density. Rule order matters, since between rules of equal
// specificity Qt applies the later one. The settings hold usable values only (a damaged file reads as
// the defaults), so this never throws.
QString build_stylesheet(const AppearanceSettings& settings);
QString build_stylesheet(); // loads the settings first

// The same, with the log view's family first: the fixed-width family the window resolved with the font
// database, which this layer cannot see. An empty name, or one that cannot stand quoted in the sheet
// (is_quotable_family), gives the default of the one above: "Courier New", then the generic
// "monospace", on Windows; elsewhere "monospace" alone, the desktop's fixed-width font.
QString build_stylesheet(const AppearanceSettings& settings, const QString& fixed_family);

// List item padding in pixels for the list density: "compact" 2, "normal" 5, "wide" 9, anything else 5.
// The lists and the mail list's rows have it above and below their text.
int item_padding(const AppearanceSettings& settings);
// The sidebar's rows, which stand apart a little more than list rows: item_padding + 4 above and below
// (9 at the normal density). Rows drawn closer together to fit a short window have 3 whatever the density.
int sidebar_item_padding(const AppearanceSettings& settings);

} // namespace shell
