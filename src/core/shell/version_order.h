#pragma once

#include <QString>
#include <QStringList>

// The order of version texts. A version is the sequence of its runs of decimal digits, in their order;
// everything else in the text is ignored ("1.0.1-beta" is 1, 0, 1; a text without digits is empty).
// Runs compare as whole numbers of any length: no run is converted to a machine integer, so a run longer
// than any integer type compares correctly instead of overflowing.
namespace shell {

// The digit runs of text with their leading zeros removed ("007" becomes "7", "000" becomes "0").
QStringList parse_version(const QString& text);

// True when latest's runs are greater than current's: the first differing run decides; when one sequence
// is a prefix of the other the shorter is older, so 1.1 is older than 1.1.0.
bool is_newer(const QString& latest, const QString& current);

} // namespace shell
