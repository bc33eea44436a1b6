#pragma once

class QCoreApplication;

// Qt's own texts in Japanese: the standard buttons (はい, いいえ, キャンセル), the file and print dialogs and
// every other text that Qt itself shows.
namespace gui {

// Loads Qt's Japanese translation from Qt's translations folder and installs it on the application,
// which owns it. False when the translation is not installed on this machine (the Debian package
// qt6-translations-l10n): Qt's texts then stay English. Call once, on the GUI thread, before the first
// window is made.
bool install_qt_translation(QCoreApplication& app);

} // namespace gui
