#pragma once

#include <QString>

// Where the program keeps its files. The data directory is "ツグミポスト" under the value of APPDATA,
// or under the home directory when APPDATA is unset or empty. Read afresh at every call, so tests
// can point APPDATA at a temporary directory.
namespace shell {

QString data_dir();
QString config_path(); // "config.json"
QString db_path();     // "tsugumipost.db"
QString log_path();    // "tsugumipost.log"

// Creates the data directory with missing parents; returns false when it cannot be created.
bool ensure_data_dir();

} // namespace shell
