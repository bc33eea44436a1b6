#pragma once

// A small RAII layer over the sqlite3 C API; with the search tokenizer (search_tokenizer.cpp, which needs
// the FTS5 interface) the only place that includes <sqlite3.h>.
// Connection, Statement and Transaction are neither copied nor shared between threads.

#include "timestamp/timestamp.h"

#include <QByteArray>
#include <QSet>
#include <QString>
#include <optional>

struct sqlite3;
struct sqlite3_stmt;

namespace store {

class Transaction;

class Connection
{
public:
    enum class Access {
        ReadWrite, // creates the database when missing (its folder must exist)
        ReadOnly,  // creates nothing, writes nothing; a missing database fails
    };
    // Opens the database at `path` with a 5000 ms busy timeout, foreign-key enforcement off and the
    // search index's tokenizer registered. This constructor is the one place where a connection is opened
    // and set up: every per-connection setting belongs here. The parent directory must exist (the data
    // directory is made at start-up); when it is missing or not writable the StoreError says so. Throws
    // StoreError.
    explicit Connection(const QString& path, Access access = Access::ReadWrite);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Runs one or more statements without parameters or results. Throws StoreError.
    void exec(const char* sql);
    qint64 last_insert_rowid() const;
    int changes() const;
    sqlite3* handle() const { return m_db; }
    const QString& path() const { return m_path; }

    // True while a transaction is open on the connection, however it was begun.
    bool in_transaction() const;
    // True while a Transaction object is alive on this connection.
    bool in_scoped_transaction() const { return m_transaction_depth > 0; }
    // The number of Statement objects alive on this connection. Statements that SQLite's own modules keep
    // prepared (the full-text index caches some) are not counted: they belong to no operation.
    int open_statements() const { return m_statements; }
    // True when the file this connection opened is no longer the file at its path: deleted, or replaced
    // by another file. One stat() of the path; always false where the platform cannot tell.
    bool file_has_moved() const;
    // Takes over the open database (and its path) of `fresh`, which gets this connection's old one and
    // closes it when destroyed. References to this object stay valid; statements prepared on the old
    // database keep it alive until they are finalized.
    void take_over(Connection& fresh);

private:
    friend class Transaction;
    friend class Statement;
    sqlite3* m_db = nullptr;
    QString m_path;
    int m_transaction_depth = 0;
    int m_statements = 0;
};

class Statement
{
public:
    Statement(Connection& db, const char* sql); // throws StoreError
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // Parameters are 1-based. Text is bound as UTF-8; a null QString binds as empty text, never NULL.
    void bind(int index, const QString& value);
    void bind(int index, const std::optional<QString>& value); // nullopt binds NULL
    void bind(int index, qint64 value);
    void bind(int index, int value) { bind(index, static_cast<qint64>(value)); }
    void bind(int index, bool value) { bind(index, static_cast<qint64>(value ? 1 : 0)); }
    void bind(int index, const std::optional<qint64>& value); // nullopt binds NULL
    void bind_blob(int index, const QByteArray& value);       // a null QByteArray binds NULL
    void bind(int index, const timestamp::Timestamp& value) { bind(index, value.to_stored()); }
    void bind_null(int index);

    // true: a row is ready; false: done. Any other result throws StoreError.
    bool step();
    // Steps a statement that returns no rows.
    void run();
    void reset();
    // Steps to the end and gives the distinct texts of the first column.
    QSet<QString> text_set();

    // Columns are 0-based.
    bool is_null(int column) const;
    QString text(int column) const; // empty when NULL
    std::optional<QString> optional_text(int column) const;
    qint64 int64(int column) const;
    std::optional<qint64> optional_int64(int column) const;
    // The column's text as a timestamp (an empty, invalid one when NULL).
    timestamp::Timestamp timestamp(int column) const
    {
        return timestamp::Timestamp::from_stored(text(column));
    }
    QByteArray blob(int column) const; // null QByteArray when NULL
    int column_count() const;
    QString column_name(int column) const;

private:
    Connection& m_connection;
    sqlite3* m_db;
    sqlite3_stmt* m_stmt = nullptr;
};

class Transaction
{
public:
    enum class Mode { Deferred, Immediate };
    // BEGIN (or BEGIN IMMEDIATE, which takes the write lock at once, waiting on the busy timeout).
    // An operation that reads and then writes uses Immediate before its first read: a deferred
    // transaction that has read cannot wait for the lock and fails with SQLITE_BUSY at once.
    //
    // Inside a transaction already open on the connection (a store function called by another one on
    // the same thread) this is a SAVEPOINT instead: commit() releases it into the outer transaction,
    // which alone decides whether the work is committed; destruction without commit() undoes only the
    // work since the savepoint. A nested Immediate cannot take the write lock any earlier than its outer
    // transaction did, so an outer transaction that reads before it writes is itself Immediate.
    explicit Transaction(Connection& db, Mode mode = Mode::Deferred);
    ~Transaction(); // rolls back (to the savepoint) unless committed
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    void commit();

private:
    Connection& m_db;
    QByteArray m_savepoint; // empty for the outermost transaction
    bool m_open = true;
};

// Throws StoreError built from the connection's last error. A full disk, a database held by another
// program past the busy timeout and a data folder that cannot be written get a sentence of their own
// (the last with the folder's path); any other failure names `what` and SQLite's text. SQLite's text is
// in StoreError::detail() either way.
[[noreturn]] void throw_sqlite_error(sqlite3* db, int code, const char* what);

} // namespace store
