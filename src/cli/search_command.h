#pragma once

#include <QStringList>

namespace cli {

inline constexpr int EXIT_NO_MATCH = 1; // the search found no mail
// EXIT_USAGE (2) also ends a search whose database is missing or cannot be read: the store was not
// searched, which a script must not take for "no mail".

// Runs "tsugumipost-cli search TEXT [--account EMAIL] [--limit N] [--json]" (arguments[0] is the
// program): the window's search over the same store, opened read-only, newest first on stdout. One
// line per mail (date, sender, subject, folder, tab-separated) or one JSON object per line. Never
// throws.
int run_search(const QStringList& arguments);

} // namespace cli
