#pragma once

#include <QString>
#include <QStringList>

// The command-line client's commands, on the same data directory and credential store as the window.
namespace cli {

inline constexpr int EXIT_OK = 0;
inline constexpr int EXIT_FETCH_FAILED = 1; // an account failed, or nothing could be fetched
inline constexpr int EXIT_USAGE = 2;        // bad arguments, or an --account that names no account

// Runs "tsugumipost-cli ARGS..." (arguments[0] is the program) and returns the exit status. The
// command comes first: "search" goes to run_search (search_command.h), "watch" to run_watch
// (watch_command.h), "signin" to run_signin (signin_command.h), anything else is a fetch.
// Progress and errors go to stderr, the summary line of a fetch to stdout. Never throws.
int run(const QStringList& arguments);

} // namespace cli
