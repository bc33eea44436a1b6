#pragma once

#include "gui/fetch/reroute_runner.h"
#include "gui/mail_scope.h"

#include <QObject>

namespace gui {

// What the window's views share: the mail scope chosen in the sidebar, and one change signal per kind of
// stored data. Whoever writes to the store from the GUI emits the matching signal once the write is done;
// every view that shows that data listens and refreshes itself. The signals are emitted synchronously on
// the GUI thread, so a listener may rely on the store already holding the change. The state also holds
// the one re-sort runner of the window, so that every re-sort, whoever asks for it, runs off the GUI
// thread one at a time; the end of each run is announced as mail_changed. GUI thread only.
class AppState : public QObject
{
    Q_OBJECT

public:
    explicit AppState(QObject* parent = nullptr);

    const MailScope& scope() const { return m_scope; }
    // Makes scope the current one; emits scope_changed when it differs from the current one.
    void set_scope(const MailScope& scope);

    RerouteRunner& reroute_runner() { return m_reroute; }
    const RerouteRunner& reroute_runner() const { return m_reroute; }

Q_SIGNALS:
    void scope_changed();
    // Mail was stored, moved between folders or deleted: listings and counts change. Also the end of a
    // fetch, which may have added pending senders as well, and the end of every re-sort.
    void mail_changed();
    // Only the read state of stored mail changed: counts change, listings keep their rows.
    void unread_changed();
    // Folders, their muting, sender assignments or keyword rules changed.
    void folders_changed();
    void pending_changed();
    void accounts_changed();
    // The look changed: theme, fonts, colours or list spacing. The style sheet is already applied.
    void appearance_changed();

private:
    MailScope m_scope = MailScope::all();
    // Destroyed with the state, which waits for a running re-sort.
    RerouteRunner m_reroute;
};

} // namespace gui
