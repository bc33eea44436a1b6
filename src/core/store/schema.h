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

// Creates the data directory when missing, then the missing tables, and runs the migration. Idempotent;
// called at every start. Throws StoreError.
void initialize_db();

std::optional<QString> get_setting(const QString& key);
void set_setting(const QString& key, const QString& value);

} // namespace store
