#pragma once

#include "gui/fetch/reroute_runner.h"
#include "shell/settings.h"
#include "store/transfer.h"

#include <nlohmann/json.hpp>

class QObject;

// The writes of the GUI about settings as a whole: an imported settings file and a changed look. GUI
// thread only.
namespace gui {

class AppState;

// What one import of a settings document took.
struct ImportResult
{
    store::ImportStats store;   // what the store added
    bool appearance = false;    // the document's "appearance" section was applied
    bool notifications = false; // the document's "notifications" section was applied
};

// Adds what the settings document holds and the store lacks (store::import_settings; throws like it,
// announcing nothing). Once the import has committed, added accounts are announced (accounts_changed),
// then folders_changed and mail_changed. The sections "appearance" and "notifications" (objects, read
// as config.json is read) then replace those settings; the look is applied and announced. A section
// that is present but no object throws shell::SettingsError before anything is written; a failed save
// throws it after the store's part has committed. With resort, all mail is then re-sorted through the
// state's runner, and done hears the end of that run.
ImportResult import_settings(AppState& state, const nlohmann::ordered_json& data, bool resort,
                             QObject* context, RerouteRunner::Done done);

// Keeps the window's geometry (QWidget::saveGeometry) under key for the next start; nothing listens for it.
void save_window_geometry(const QString& key, const QByteArray& geometry);

// Applies the look's style sheet to the application and announces appearance_changed.
void apply_appearance(AppState& state, const shell::AppearanceSettings& settings);

} // namespace gui
