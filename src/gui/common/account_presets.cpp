/*
 * Hands out the fixed choice tables for account set-up. Each table is a function-local static,
 * built at the first call and returned by const reference, so callers share one copy that lasts
 * until the program ends. Both server lists draw on services() and differ only in the place and
 * wording of their manual entry. The colour for a new account comes from the editor's palette, not
 * from the wizard's shorter list.
 */
#include "gui/common/account_presets.h"

#include <QSet>

namespace gui {

namespace {

// The services in the order both lists show them. さくら's host depends on the contract.
std::vector<ServerPreset> services()
{
    return {
        {QStringLiteral("Gmail"), QStringLiteral("imap.gmail.com"), 993, true},
        {QStringLiteral("Outlook / Hotmail"), QStringLiteral("outlook.office365.com"), 993, true},
        {QStringLiteral("Yahoo! Mail"), QStringLiteral("imap.mail.yahoo.co.jp"), 993, true},
        {QStringLiteral("iCloud"), QStringLiteral("imap.mail.me.com"), 993, true},
        {QStringLiteral("Lolipop（ロリポップ）"), QStringLiteral("imap.lolipop.jp"), 993, true},
        {QStringLiteral("さくらインターネット"), QString(), 993, true},
    };
}

} // namespace

const std::vector<ServerPreset>& editor_presets()
{
    static const std::vector<ServerPreset> presets = [] {
        // The manual entry goes in before the loop, which makes it index 0.
        std::vector<ServerPreset> list{{QStringLiteral("（手動で設定）"), QString(), 993, true}};
        // The temporary list lives as long as the loop, so its elements can be moved out.
        for (ServerPreset& preset : services())
            list.push_back(std::move(preset));
        return list;
    }();
    return presets;
}

const std::vector<ServerPreset>& wizard_presets()
{
    static const std::vector<ServerPreset> presets = [] {
        std::vector<ServerPreset> list = services();
        list.push_back({QStringLiteral("手動で設定"), QString(), 993, true});
        return list;
    }();
    return presets;
}

const std::vector<AccountColor>& account_colors()
{
    static const std::vector<AccountColor> colors{
        {QStringLiteral("#4A90D9"), QStringLiteral("青")},
        {QStringLiteral("#27AE60"), QStringLiteral("緑")},
        {QStringLiteral("#E74C3C"), QStringLiteral("赤")},
        {QStringLiteral("#F39C12"), QStringLiteral("橙")},
        {QStringLiteral("#8E44AD"), QStringLiteral("紫")},
        {QStringLiteral("#16A085"), QStringLiteral("青緑")},
    };
    return colors;
}

// Two of these, #E67E22 and #9B59B6, are not in account_colors(), so an account that has one
// blocks no palette colour.
const std::vector<QString>& wizard_account_colors()
{
    static const std::vector<QString> colors{QStringLiteral("#4A90D9"), QStringLiteral("#27AE60"),
                                             QStringLiteral("#E67E22"), QStringLiteral("#9B59B6"),
                                             QStringLiteral("#E74C3C")};
    return colors;
}

const std::vector<int>& check_intervals()
{
    static const std::vector<int> intervals{5, 10, 15, 30, 60};
    return intervals;
}

QString default_new_account_color(const std::vector<QString>& colors_in_use)
{
    const QSet<QString> used(colors_in_use.begin(), colors_in_use.end());
    const std::vector<AccountColor>& palette = account_colors();
    for (const AccountColor& color : palette) {
        if (!used.contains(color.value))
            return color.value;
    }
    // Reached only when the whole palette is taken, so the set holds at least 6 colours. Exactly 6
    // give 6 % 6 = 0, the first entry; two further colours from outside the palette give 8 % 6 =
    // 2, "#E74C3C".
    return palette[static_cast<std::size_t>(used.size()) % palette.size()].value;
}

} // namespace gui
