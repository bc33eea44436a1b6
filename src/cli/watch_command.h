#pragma once

#include <QStringList>

namespace cli {

// "tsugumipost-cli watch [--account EMAIL] [--ca-file PEM]": the window's push loop without a window.
// Every account (or the named one) is fetched once, then each account with push waits over IDLE and is
// fetched when its server announces mail; the others are fetched by a timer at their check interval.
// One line per fetch on stdout, push states and errors on stderr, until Ctrl-C (exit 0). Needs the
// QCoreApplication of main(); never throws.
int run_watch(const QStringList& arguments);

} // namespace cli
