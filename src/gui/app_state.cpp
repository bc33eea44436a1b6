/*
 * Relays each finished re-sort as mail_changed and stores a new scope before announcing it, so
 * listeners read the current one.
 */
#include "gui/app_state.h"

namespace gui {

AppState::AppState(QObject* parent)
    : QObject(parent)
{
    connect(&m_reroute, &RerouteRunner::finished, this, [this] { Q_EMIT mail_changed(); });
}

void AppState::set_scope(const MailScope& scope)
{
    if (scope == m_scope)
        return;
    m_scope = scope;
    Q_EMIT scope_changed();
}

} // namespace gui
