#pragma once

// A small RAII layer over the sqlite3 C API; with the search tokenizer (search_tokenizer.cpp, which needs
// the FTS5 interface) the only place that includes <sqlite3.h>.
// Connection, Statement and Transaction are neither copied nor shared between threads.

#include <QByteArray>
#include <QSet>
#include <QString>
#include <optional>

struct sqlite3;
struct sqlite3_stmt;

namespace store {

class Connection
{
public:
    enum class Access {
        ReadWrite, // creates the parent directory and the database when missing
        ReadOnly,  // creates nothing, writes nothing; a missing database fails
    };
    // Opens the database at `path` with a 5000 ms busy timeout, foreign-key enforcement off and the
    // search index's tokenizer registered. Throws StoreError.
    explicit Connection(const QString& path, Access access = Access::ReadWrite);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Runs one or more statements without parameters or results. Throws StoreError.
    void exec(const char* sql);
    qint64 last_insert_rowid() const;
    int changes() const;
    sqlite3* handle() const { return m_db; }

private:
    sqlite3* m_db = nullptr;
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
    QByteArray blob(int column) const; // null QByteArray when NULL
    int column_count() const;
    QString column_name(int column) const;

private:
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
    explicit Transaction(Connection& db, Mode mode = Mode::Deferred);
    ~Transaction(); // rolls back unless committed
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    void commit();

private:
    Connection& m_db;
    bool m_open = true;
};

// Throws StoreError built from the connection's last error.
[[noreturn]] void throw_sqlite_error(sqlite3* db, int code, const char* what);

} // namespace store
