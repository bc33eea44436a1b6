#include "gui/actions/settings_actions.h"

#include "gui/app_state.h"
#include "gui/common/appearance_access.h"
#include "store/schema.h"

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
    Q_EMIT state.pending_changed(); // imported permissions end the wait of the senders they admit
    if (resort)
        state.reroute_runner().request(context, std::move(done));
    return stats;
}

void save_window_geometry(const QString& key, const QByteArray& geometry)
{
    store::set_setting(key, QString::fromLatin1(geometry.toBase64()));
}

void apply_appearance(AppState& state, const shell::AppearanceSettings& settings)
{
    apply_stylesheet(settings);
    Q_EMIT state.appearance_changed();
}

} // namespace gui
