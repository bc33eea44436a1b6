#pragma once

#include "shell/update_check_thread.h"

#include <QString>
#include <chrono>

class QAction;
class QMenu;
class QWidget;

// The update check of the window: its start, its three result boxes and the help menu's entry. The check
// itself runs on a shell::UpdateCheckThread; its boxes are modal over parent and go through ui_prompts.
//
// A newer version is announced in silent and manual mode alike; "already the latest" and failures are
// shown only when the user asked (silent = false). Answering yes opens the reply's download address in
// the browser only when it is an https address with a host. Checks are independent: each started check
// shows its own result. Quitting the application stops every running check and waits about a second.
namespace gui {

// Starts one check with the build's update-check address and returns at once; with the address empty
// it writes a debug line and does nothing. GUI thread only.
void check_for_update_async(QWidget* parent, bool silent = true);
// The same against url (an address the caller has checked), with the given limits.
void check_for_update_async(QWidget* parent, bool silent, const QString& url,
                            shell::UpdateCheckLimits limits = {});

// Stops every running check and waits up to timeout for their threads; a thread still running after
// that is left to end on its own. Connected to the application's aboutToQuit at the first check.
void stop_update_checks(std::chrono::milliseconds timeout = std::chrono::milliseconds(1000));
// The checks started and not yet ended.
int running_update_checks();

// The question of the box that offers a newer version: both versions, the latest one as the server sent
// it (shortened when very long), and whether to open the download page.
QString update_offer_text(const QString& latest);

// Adds "アップデート確認" to the menu: a manual check over owner's window. Without an update-check
// address in this build the entry is disabled and its tool tip says why.
QAction* add_update_check_entry(QMenu* menu, QWidget* owner);

} // namespace gui
