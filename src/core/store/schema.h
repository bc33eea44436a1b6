#pragma once

#include "store/sqlite.h"

#include <QString>
#include <optional>

// The database file, its tables and their upgrade, and the key/value table of application state.
//
// Every store operation takes the calling thread's connection with get_connection(), reads outside a
// transaction, opens a Transaction with its first write (or Immediate before its first read when it
// reads and then writes), commits on normal return and rolls back when an error leaves it. A store
// function called inside another one's transaction joins it (Transaction nests as a savepoint), so the
// outermost operation alone commits. Any thread may call the store; each thread has its own connection,
// never used by another thread.
namespace store {

// The database path in the data directory ("tsugumipost.db").
QString db_path();

// The calling thread's connection to db_path(), opened at the thread's first call with the settings of
// Connection and kept until the thread ends. A kept connection whose path is no longer db_path(), or
// whose file was deleted or replaced, is reopened on the file now at the path, unless an operation is
// still using it further up the stack; a transaction left open without a Transaction is rolled back.
// Creates no directory: initialize_db() makes the data directory at start-up. Throws StoreError (a
// missing or read-only data directory is named as such).
Connection& get_connection();

namespace detail {

// For measurements only: while one is alive on a thread, every get_connection() on that thread opens a
// new connection (making the data directory first), as each store call did before connections were
// kept, so that a benchmark can set the old path beside the new one.
class ConnectionPerCall
{
public:
    ConnectionPerCall();
    ~ConnectionPerCall();
    ConnectionPerCall(const ConnectionPerCall&) = delete;
    ConnectionPerCall& operator=(const ConnectionPerCall&) = delete;
};

} // namespace detail

// The version of the tables this build writes, kept in the database's PRAGMA user_version. A database
// of an earlier build has a lower one, or 0 when that build kept none.
inline constexpr int SCHEMA_VERSION = 11;

// Creates the data directory when missing, then brings the database to SCHEMA_VERSION in one
// transaction (a new database goes through every step); then gives accounts that all share one colour
// the palette's colours and moves passwords kept in clear to the credential store, as at every start.
// A database at SCHEMA_VERSION keeps its tables as they are.
// Throws StoreError, with the database unchanged, when its version is newer than SCHEMA_VERSION.
void initialize_db();

std::optional<QString> get_setting(const QString& key);
void set_setting(const QString& key, const QString& value);

} // namespace store
