#include "gui/actions/settings_actions.h"

#include "gui/app_state.h"
#include "gui/common/appearance_access.h"

namespace gui {

store::ImportStats import_settings(AppState& state, const nlohmann::ordered_json& data, bool resort,
                                   QObject* context, RerouteRunner::Done done)
{
    const store::ImportStats stats = store::import_settings(data);
    // Added accounts are announced like any added account (the accounts page and the fetch timer follow).
    if (stats.accounts > 0)
        Q_EMIT state.accounts_changed();
    Q_EMIT state.folders_changed();
    Q_EMIT state.mail_changed();
    if (resort)
        state.reroute_runner().request(context, std::move(done));
    return stats;
}

void apply_appearance(AppState& state, const shell::Settings& settings)
{
    apply_stylesheet(settings);
    Q_EMIT state.appearance_changed();
}

} // namespace gui
