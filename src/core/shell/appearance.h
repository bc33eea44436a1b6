#pragma once

#include "shell/settings.h"

#include <QString>
#include <QStringList>
#include <array>

// The light/dark decision, the two colour palettes and the values derived from the appearance settings
// (see shell/settings.h). GUI thread only.
namespace shell {

// Theme "dark" gives true, "light" false, anything else asks the desktop (platform::detect_system_dark)
// afresh at every call.
bool is_dark(const AppearanceSettings& settings);
bool is_dark(); // loads the settings first

// True for "#" and six hex digits of either case.
bool is_hex_colour(const QString& text);

// The colour "#rrggbb" with each channel multiplied by factor, truncated toward zero and kept within
// 0..255, written with lower-case digits. Leading "#" characters of colour are dropped; the rest must be
// six hex digits of either case, else std::invalid_argument is thrown.
QString darken(const QString& colour, double factor);

// One of the two colour palettes. Members are "#RRGGBB" texts.
struct Palette
{
    const char* bg;           // windows, dialogs, plain widgets
    const char* surface;      // lists, trees, text views, group boxes, menus, cards, status pill, toast
    const char* input_bg;     // line edits, combo and spin boxes, check and radio indicators
    const char* menubar_bg;   // menu bar, status bar, tool bar
    const char* border;       // borders, splitter handles, separator lines, toast outline
    const char* border2;      // indicator borders, secondary button border on hover
    const char* hover;        // hovered items, tabs, tool buttons, spin buttons
    const char* scrollbar;    // scroll bar handles
    const char* tab_bg;       // tabs and table header sections
    const char* btn2_bg;      // secondary buttons, spin buttons
    const char* btn2_hover;   // secondary button on hover
    const char* disabled_btn; // disabled push button background
    const char* disabled_txt; // disabled push button text
    const char* muted;        // secondary text, toast message text
    const char* hint_bg;      // hint box background
    const char* hint_border;  // hint box border
    const char* sel;          // selected sidebar folder, pending-senders button, current page link
    const char* surface2;     // hover of sidebar items and link-style buttons
    const char* ok;           // success marks, status pill after a successful fetch
    const char* warn;         // warning marks
    const char* danger;       // quiet delete button on hover, status pill after a failed fetch
};

struct PaletteToken
{
    const char* name;
    const char* Palette::*colour;
};

// The 21 tokens by name, in the palettes' order.
inline constexpr std::array<PaletteToken, 21> PALETTE_TOKENS{{
    {"bg", &Palette::bg},
    {"surface", &Palette::surface},
    {"input_bg", &Palette::input_bg},
    {"menubar_bg", &Palette::menubar_bg},
    {"border", &Palette::border},
    {"border2", &Palette::border2},
    {"hover", &Palette::hover},
    {"scrollbar", &Palette::scrollbar},
    {"tab_bg", &Palette::tab_bg},
    {"btn2_bg", &Palette::btn2_bg},
    {"btn2_hover", &Palette::btn2_hover},
    {"disabled_btn", &Palette::disabled_btn},
    {"disabled_txt", &Palette::disabled_txt},
    {"muted", &Palette::muted},
    {"hint_bg", &Palette::hint_bg},
    {"hint_border", &Palette::hint_border},
    {"sel", &Palette::sel},
    {"surface2", &Palette::surface2},
    {"ok", &Palette::ok},
    {"warn", &Palette::warn},
    {"danger", &Palette::danger},
}};

inline constexpr Palette LIGHT{
    "#F3F3F3", "#FFFFFF", "#FAFAFA", "#FFFFFF", "#E0E0E0", "#C0C0C0", "#EBEBEB",
    "#CACACA", "#F0F0F0", "#F5F5F5", "#EBEBEB", "#E0E0E0", "#AAAAAA", "#707070",
    "#EEF6FF", "#BFDBFE", "#E4EEFB", "#EEEEF0", "#0F7B46", "#8A5A00", "#B3261E",
};

inline constexpr Palette DARK{
    "#1C1C1C", "#242424", "#333333", "#161616", "#383838", "#505050", "#2A2A2A",
    "#484848", "#1C1C1C", "#333333", "#3E3E3E", "#333333", "#5A5A5A", "#9A9A9A",
    "#1A2F4A", "#2A4F7A", "#2B3F56", "#2B2B2F", "#57C98A", "#E6B73C", "#E2726B",
};

inline const Palette& palette(bool dark)
{
    return dark ? DARK : LIGHT;
}

// The text colour in effect: "#D4D4D4" when dark whatever the font colour says, else the font colour.
QString font_colour(const AppearanceSettings& settings, bool dark);
// The WCAG contrast ratio of two "#rrggbb" colours, from 1 (same luminance) to 21 (black on white).
double contrast_ratio(const QString& a, const QString& b);
// colour itself when it reaches a contrast of 4.5:1 on every one of backgrounds, else colour mixed step by
// step toward white (lighter, for dark backgrounds) or black until it does; "#rrggbb", lower-case digits.
// colour must be "#" and six hex digits.
QString readable_on(const QString& colour, const QStringList& backgrounds, bool lighter);
// The accent and the muted grey as text colours: what the style sheet and the sidebar draw text in. The
// accent on the window, its surfaces, tabs and the sidebar's selection (a dark accent is hard to read on
// the dark theme), the grey on the window, its surfaces, tabs, bars and hovered items.
QString accent_text_colour(const AppearanceSettings& settings);
QString muted_text_colour(bool dark);
// The focus ring drawn around the focused button, folder tree and mail list: "#rrggbb" with a contrast of
// at least 3:1 on the window, its surfaces, the sidebar's selection and the accent (which fills buttons
// and selected rows); where no colour reaches that next to a mid-tone accent, on the first three alone.
QString focus_colour(const AppearanceSettings& settings);

// The interface font size (capped at 10) and the body font size (no cap).
int interface_font_size(const AppearanceSettings& settings);
int body_font_size(const AppearanceSettings& settings);

} // namespace shell
