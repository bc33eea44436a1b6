#pragma once

#include "shell/appearance.h"

#include <QString>

// The family the interface is really drawn in. The default "Yu Gothic UI" is a Windows font; where it is
// missing, fontconfig would draw Latin letters in one font (DejaVu) and Japanese in another (Noto) on
// the same line, and labels measured in one would be drawn in the other and clip. So the look names an
// installed Japanese UI font instead, for every script. The stored setting is never changed: the same
// file still gives "Yu Gothic UI" on a machine that has it.
namespace gui {

// The stored family itself when it is installed. For the default "Yu Gothic UI" when it is not: the
// first installed of the Japanese UI fonts (Noto Sans CJK JP, then other common Japanese gothic
// families). Any other name, or when none of those is installed, the stored name. GUI thread only.
QString effective_font_family(const QString& stored);

// The family the log is drawn in, so that its columns line up. On Windows "Courier New" where it is
// installed; elsewhere the desktop's fixed-width font (QFontDatabase::FixedFont), since fontconfig
// answers a request for "Courier New" with whatever it maps the name to, fixed-width or not. The family
// is the one that font resolves to. Where the font database does not know that family as fixed-pitch
// (a variable font without the spacing property, such as Noto Sans Mono), the first installed family it
// knows as fixed-pitch that has Latin letters (not an emoji font) and is drawn fixed-pitch (not the
// generic "Monospace"); where there is none, the desktop's font as it is. GUI thread only.
QString fixed_font_family();

// A copy of settings whose font family is the effective family, for building the style sheet; the
// settings themselves are left as they are.
shell::AppearanceSettings with_effective_font(shell::AppearanceSettings settings);

} // namespace gui
