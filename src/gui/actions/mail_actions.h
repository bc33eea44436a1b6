#pragma once

#include "gui/fetch/reroute_runner.h"
#include "store/mails.h"

#include <QList>
#include <functional>
#include <optional>

class QObject;
class QWidget;

// The writes of the GUI about stored mail. Each does the store call, then announces it on the state;
// apart from move_mails_to_folder they throw store::StoreError like the store (nothing is announced
// then). GUI thread only.
namespace gui {

class AppState;

// Files the mails by hand into the folder (empty: unsorted), where re-sorts leave them, then announces
// the change, also after a failure part-way (the mails moved so far stay moved). A store failure is
// shown in the error box over parent.
void move_mails_to_folder(QWidget* parent, AppState& state, const QList<qint64>& mail_ids,
                          std::optional<qint64> folder_id);
// Hands mails filed by hand back to the rules and routes them at once: mail_changed. Returns the number
// of mails whose folder changed.
int route_mails_by_rules(AppState& state, const QList<qint64>& mail_ids);
// Only the counts change: unread_changed. marked, when given, runs between the write and the
// announcement (the list marking its row).
void mark_mail_read(AppState& state, qint64 mail_id, const std::function<void()>& marked = {});
// Marks the mails read or unread: unread_changed.
void mark_mails_read(AppState& state, const QList<qint64>& mail_ids, bool read);
void mark_folder_read(AppState& state, store::FolderSelector folder_id);
// Deletes the local copies: mail_changed. deleted, when given, runs between the writes and the
// announcement (a view letting go of the mail before the listings refresh). A failure part-way is
// announced too (the mails deleted so far stay deleted) before it is thrown on.
void delete_mails(AppState& state, const QList<qint64>& mail_ids, const std::function<void()>& deleted = {});
// Re-sorts all stored mail by the current rules through the state's runner, off the GUI thread; done
// hears the end of the run (see RerouteRunner::request), whose new placement the state announces as
// mail_changed just before.
void resort_all_mails(AppState& state, QObject* context, RerouteRunner::Done done);
// A fetch has ended: its thread stored mail and may have added pending senders. Announces mail_changed,
// which also refreshes the pending counts. Writes nothing itself.
void announce_fetch_stored(AppState& state);

} // namespace gui
