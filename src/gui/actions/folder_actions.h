#pragma once

#include "gui/fetch/reroute_runner.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

class QObject;

// The folder writes of the GUI: each does the store call, then announces it on the state. They throw
// store::StoreError like the store (nothing is announced then); the caller shows it (gui::guarded).
// GUI thread only.
namespace gui {

class AppState;

// Both announce folders_changed; the new folder's id.
qint64 create_root_folder(AppState& state, const QString& name);
qint64 create_subfolder(AppState& state, const QString& name, qint64 parent_id);
// A folder made at first use, before any window shows folders: nothing to announce. The new folder's id.
qint64 create_first_folder(const QString& name);
// folders_changed.
void rename_folder(AppState& state, qint64 folder_id, const QString& name);

// What the mail scope becomes when a folder is deleted.
enum class ScopeAfterDelete {
    Keep,
    // All mail, set quietly before the announcement, so that the rebuild after the change finds its row.
    ShowAll,
};
// Deletes the folder with its subfolders, rules and assignments; its mail becomes unsorted.
// folders_changed and mail_changed.
void delete_folder(AppState& state, qint64 folder_id, ScopeAfterDelete scope = ScopeAfterDelete::Keep);
// Muted folders do not count as unread: folders_changed and unread_changed.
void set_folder_muted(AppState& state, qint64 folder_id, bool muted);
// folders_changed; the rule's id.
qint64 add_keyword_rule(AppState& state, qint64 subfolder_id, const QString& keyword, const QString& field);
void delete_keyword_rule(AppState& state, qint64 rule_id);

// Creates a root folder for the sender of an unsorted mail. With a sender address the sender is
// assigned to it, the mail handed back to the rules (route_mails_by_rules) and all mail re-sorted
// through the state's runner, done hearing the end of that run;
// without one only the mail is filed there by hand, and done is not called. Announces folders_changed (and
// mail_changed for the moved mail). Whether the sender was assigned.
bool create_folder_for_sender(AppState& state, const QString& name, const QString& sender_address,
                              qint64 mail_id, QObject* context, RerouteRunner::Done done);

// A subfolder sorted by senders and a keyword: what create_sorted_subfolder has written so far, also
// when it throws part-way.
struct SortedSubfolder
{
    bool created = false;
    int senders = 0;     // senders given a "from" rule
    QStringList skipped; // "address（既に「folder」へ割り当て済み）" for senders assigned elsewhere
    bool keyword_rules = false;
};

// Creates the subfolder name under parent_id, gives each sender address (with an @) a "from" rule
// (assigning senders not yet assigned to the parent; senders of another folder are skipped), and the
// keyword a rule on rule's fields ("subject", "body", "both"; "none" for no keyword rule). Announces
// folders_changed and pending_changed (permitted senders leave the pending list) once anything was
// written, also when a later step throws. When rules were added, all mail is re-sorted through the
// state's runner and done hears the end of that run; the return value says whether it was started.
bool create_sorted_subfolder(AppState& state, qint64 parent_id, const QString& name,
                             const QStringList& senders, const QString& keyword, const QString& rule,
                             SortedSubfolder& made, QObject* context, RerouteRunner::Done done);

} // namespace gui
