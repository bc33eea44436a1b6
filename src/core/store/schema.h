#pragma once

#include "store/sqlite.h"

#include <QString>
#include <optional>

// The database file, its tables and their upgrade, and the key/value table of application state.
//
// Every store operation opens its own connection with get_connection(), reads outside a transaction,
// opens a transaction with its first write (or with BEGIN IMMEDIATE before its first read when it
// reads and then writes), commits on normal return and rolls back when an error leaves it.
// Any thread may call the store; no connection is shared between threads.
namespace store {

// The database path in the data directory ("tsugumipost.db").
QString DB_PATH();

// Opens a connection to DB_PATH(), creating the data directory first. Throws StoreError.
Connection get_connection();

// Creates the missing tables and runs the migration. Idempotent. Throws StoreError.
void initialize_db();

std::optional<QString> get_setting(const QString& key);
void set_setting(const QString& key, const QString& value);

} // namespace store
