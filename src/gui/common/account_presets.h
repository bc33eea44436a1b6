#pragma once

#include <QString>
#include <vector>

// The choices that the account editor and the first-run wizard offer: server presets of the common mail
// services, the account colours and the check intervals.
namespace gui {

struct ServerPreset
{
    QString label;
    QString host; // empty: the user types the host (manual entry, or a service whose host varies)
    int port = 993;
    bool ssl = true;
};

// The editor's list: the manual entry "（手動で設定）" first, then the services.
const std::vector<ServerPreset>& editor_presets();
// The wizard's list: the services first, then the manual entry "手動で設定".
const std::vector<ServerPreset>& wizard_presets();

struct AccountColor
{
    QString value; // #RRGGBB
    QString name;
};

// The editor's palette, in the order of its choice box.
const std::vector<AccountColor>& account_colors();
// The colours the wizard gives its accounts, by position modulo their number.
const std::vector<QString>& wizard_account_colors();

// Check intervals in minutes offered by the editor; DEFAULT_INTERVAL is the preselected one.
const std::vector<int>& check_intervals();
inline constexpr int DEFAULT_INTERVAL = 15;

// The palette colour a new account gets: the first one no account uses; when all are in use, the entry
// at (number of distinct colours in use) modulo the palette's size.
QString default_new_account_color(const std::vector<QString>& colors_in_use);

} // namespace gui
