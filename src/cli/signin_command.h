#pragma once

#include <QStringList>

namespace cli {

// Runs "tsugumipost-cli signin --account EMAIL [--client-id ID] [--client-secret SECRET] [--ca-file PEM]
// [--timeout SECONDS]" (arguments[0] is the program): turns the account into an OAuth 2.0 account of the
// provider for its IMAP host and runs the browser sign-in from the terminal. The authorization address
// is printed on stdout (and handed to xdg-open when a desktop session runs); the program listens on a
// loopback port for the browser's redirect. Exits EXIT_OK once the tokens are in the credential store,
// EXIT_FETCH_FAILED when the sign-in fails, EXIT_USAGE for bad arguments or an unknown account. The
// tokens never reach the terminal or the log. Never throws.
int run_signin(const QStringList& arguments);

} // namespace cli
