#include "gui/actions/settings_actions.h"

#include "gui/app_state.h"
#include "gui/common/appearance_access.h"
#include "store/schema.h"

namespace gui {

namespace {

// The section `key` of the document, or nullptr when it is missing or null. Throws SettingsError for
// anything else that is no object.
const nlohmann::ordered_json* settings_section(const nlohmann::ordered_json& data, const char* key)
{
    const auto found = data.find(key);
    if (found == data.end() || found->is_null())
        return nullptr;
    if (!found->is_object())
        throw shell::SettingsError(
            QStringLiteral("設定ファイルの「%1」の形式が正しくありません").arg(QLatin1String(key)));
    return &*found;
}

} // namespace

ImportResult import_settings(AppState& state, const nlohmann::ordered_json& data, bool resort,
                             QObject* context, RerouteRunner::Done done)
{
    // Checked first, so that a malformed section leaves the store untouched too.
    const nlohmann::ordered_json* look = data.is_object() ? settings_section(data, "appearance") : nullptr;
    const nlohmann::ordered_json* notify =
        data.is_object() ? settings_section(data, "notifications") : nullptr;
    ImportResult result;
    result.store = store::import_settings(data);
    // Added accounts are announced like any added account (the accounts page and the fetch timer follow).
    if (result.store.accounts > 0)
        Q_EMIT state.accounts_changed();
    Q_EMIT state.folders_changed();
    Q_EMIT state.mail_changed();
    Q_EMIT state.pending_changed(); // imported permissions end the wait of the senders they admit
    if (resort)
        state.reroute_runner().request(context, std::move(done));
    if (notify) {
        shell::save(shell::NotificationSettings::from(*notify));
        result.notifications = true;
    }
    if (look) {
        const shell::AppearanceSettings settings = shell::AppearanceSettings::from(*look);
        shell::save(settings);
        apply_appearance(state, settings);
        result.appearance = true;
    }
    return result;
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
