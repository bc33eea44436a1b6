/*
 * Wraps the SQLite C interface in scoped objects that report failures as StoreError. A Connection
 * opens and prepares the database, Statements run on it and are finalised when they leave scope,
 * and a Transaction rolls back on destruction unless commit() succeeded. Transactions may nest:
 * inner ones become savepoints named from a depth counter in the Connection. Statements and
 * Transactions refer back to their Connection and update its counters, so it must outlive them.
 */
#include "store/sqlite.h"

#include "store/search_tokenizer.h"
#include "store/store_error.h"

#include <QFileInfo>
#include <optional>
#include <sqlite3.h>
#include <utility>

namespace store {

namespace {

// The folder of the database `db` has open, or an empty text for a database without a file.
QString data_folder_of(sqlite3* db)
{
    const char* file = db ? sqlite3_db_filename(db, "main") : nullptr;
    if (!file || !*file)
        return QString();
    return QFileInfo(QString::fromUtf8(file)).absolutePath();
}

// The faults a user can remedy, in words that say what happened and what to do; nullopt for the
// others, which keep SQLite's text. A busy or locked database is only reported after the busy timeout
// has passed. A failed read is not the folder's fault, nor is a file replaced under the connection.
std::optional<QString> fault_text(sqlite3* db, int code)
{
    // The low byte is the primary result code, with detail in the bits above.
    // SQLITE_READONLY_DBMOVED, for example, is 1032 = 4 * 256 + 8 and lands on SQLITE_READONLY
    // (8).
    switch (code & 0xff) {
    case SQLITE_FULL:
        return QStringLiteral("ディスクの空き容量が不足しています");
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return QStringLiteral("別のプログラムがデータベースを使用中です。しばらくしてから再試行してください");
    case SQLITE_READONLY:
    case SQLITE_CANTOPEN:
    case SQLITE_IOERR: {
        // `code` may hold only the primary code, so the connection is asked for the detail. It
        // describes the most recent call, so nothing else may run on the connection between the
        // failure and this point.
        const int extended = db ? sqlite3_extended_errcode(db) : code;
        if (extended == SQLITE_IOERR_READ || extended == SQLITE_IOERR_SHORT_READ ||
            extended == SQLITE_READONLY_DBMOVED)
            return std::nullopt;
        const QString folder = data_folder_of(db);
        if (folder.isEmpty())
            return std::nullopt;
        return QStringLiteral("データフォルダに書き込めません: %1").arg(folder);
    }
    default:
        return std::nullopt;
    }
}

} // namespace

// Without a connection the text is SQLite's general one for the code. `what` appears only in the
// fallback message, while the detail goes into the exception either way.
void throw_sqlite_error(sqlite3* db, int code, const char* what)
{
    const QString detail = QString::fromUtf8(db ? sqlite3_errmsg(db) : sqlite3_errstr(code));
    if (const std::optional<QString> text = fault_text(db, code))
        throw StoreError(*text, code & 0xff, detail);
    throw StoreError(QStringLiteral("データベースエラー（%1）: %2").arg(QString::fromUtf8(what), detail),
                     code & 0xff, detail);
}

namespace {

// Why a database could not be opened, in the words the user reads: a missing or read-only folder is
// named as such, anything else carries SQLite's own detail.
QString open_failure_text(const QString& path, const QString& detail)
{
    const QFileInfo folder(QFileInfo(path).absolutePath());
    if (!folder.isDir())
        return QStringLiteral("データフォルダがありません: %1").arg(folder.filePath());
    // The folder is blamed only if the file does not exist yet and would have to be created there;
    // for an existing file SQLite's detail is shown.
    if (!folder.isWritable() && !QFileInfo::exists(path))
        return QStringLiteral("データフォルダに書き込めません: %1").arg(folder.filePath());
    return QStringLiteral("データベースを開けません: %1（%2）").arg(path, detail);
}

} // namespace

Connection::Connection(const QString& path, Access access)
    : m_path(path)
{
    // NOMUTEX turns off SQLite's lock on the connection, so two threads must not use one
    // Connection at the same time.
    const int flags =
        SQLITE_OPEN_NOMUTEX |
        (access == Access::ReadWrite ? SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE : SQLITE_OPEN_READONLY);
    const QByteArray utf8 = path.toUtf8();
    const int rc = sqlite3_open_v2(utf8.constData(), &m_db, flags, nullptr);
    if (rc != SQLITE_OK) {
        // A failed open normally still yields a handle. It holds the message, which must be copied
        // before the close frees it.
        const QString detail = QString::fromUtf8(m_db ? sqlite3_errmsg(m_db) : sqlite3_errstr(rc));
        sqlite3_close(m_db);
        m_db = nullptr;
        throw StoreError(open_failure_text(path, detail), rc & 0xff, detail);
    }
    // Waits up to 5000 ms for another connection's lock before reporting busy. It is set first so
    // that the setup below waits too.
    sqlite3_busy_timeout(m_db, 5000);
    try {
        exec("PRAGMA foreign_keys = OFF");
        register_search_tokenizer(m_db);
    } catch (...) {
        // A destructor does not run for an object whose constructor threw, so the handle has to be
        // closed here.
        sqlite3_close(m_db);
        m_db = nullptr;
        throw;
    }
}

Connection::~Connection()
{
    // The v2 form accepts statements that are still open and delays the real close until the last
    // is finalised.
    sqlite3_close_v2(m_db);
}

bool Connection::in_transaction() const
{
    // Asks SQLite rather than the depth counter, so a rollback that SQLite made on its own is
    // noticed.
    return sqlite3_get_autocommit(m_db) == 0;
}

bool Connection::file_has_moved() const
{
    int moved = 0;
    if (sqlite3_file_control(m_db, "main", SQLITE_FCNTL_HAS_MOVED, &moved) != SQLITE_OK)
        return false;
    return moved != 0;
}

// Swaps only handle and path. The counters stay behind and a Statement keeps the raw handle it was
// prepared on, so neither side may have statements or transactions open. `fresh` is left with the
// old handle and closes it.
void Connection::take_over(Connection& fresh)
{
    std::swap(m_db, fresh.m_db);
    std::swap(m_path, fresh.m_path);
}

void Connection::exec(const char* sql)
{
    const int rc = sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
        throw_sqlite_error(m_db, rc, sql);
}

qint64 Connection::last_insert_rowid() const
{
    return sqlite3_last_insert_rowid(m_db);
}

int Connection::changes() const
{
    return sqlite3_changes(m_db);
}

Statement::Statement(Connection& db, const char* sql)
    : m_connection(db)
    , m_db(db.handle())
{
    const int rc = sqlite3_prepare_v2(m_db, sql, -1, &m_stmt, nullptr);
    if (rc != SQLITE_OK)
        throw_sqlite_error(m_db, rc, "prepare");
    // Counted only after a successful prepare, since the destructor that counts down does not run
    // when this constructor throws.
    ++m_connection.m_statements;
}

Statement::~Statement()
{
    sqlite3_finalize(m_stmt);
    --m_connection.m_statements;
}

namespace {

void check_bind(sqlite3* db, int rc)
{
    if (rc != SQLITE_OK)
        throw_sqlite_error(db, rc, "bind");
}

} // namespace

// A null QString is stored as empty text, not as NULL; NULL needs the optional overload.
// SQLITE_TRANSIENT makes SQLite copy the bytes, which is required because `utf8` ends with this
// call.
void Statement::bind(int index, const QString& value)
{
    const QByteArray utf8 = value.toUtf8();
    check_bind(m_db, sqlite3_bind_text(m_stmt, index, utf8.constData() ? utf8.constData() : "",
                                       static_cast<int>(utf8.size()), SQLITE_TRANSIENT));
}

void Statement::bind(int index, const std::optional<QString>& value)
{
    if (value)
        bind(index, *value);
    else
        bind_null(index);
}

void Statement::bind(int index, qint64 value)
{
    check_bind(m_db, sqlite3_bind_int64(m_stmt, index, value));
}

void Statement::bind(int index, const std::optional<qint64>& value)
{
    if (value)
        bind(index, *value);
    else
        bind_null(index);
}

// A null array becomes NULL and an empty one a blob of length zero; blob() keeps the same
// distinction when reading.
void Statement::bind_blob(int index, const QByteArray& value)
{
    if (value.isNull()) {
        bind_null(index);
        return;
    }
    check_bind(m_db, sqlite3_bind_blob64(m_stmt, index, value.constData(),
                                         static_cast<sqlite3_uint64>(value.size()), SQLITE_TRANSIENT));
}

void Statement::bind_null(int index)
{
    check_bind(m_db, sqlite3_bind_null(m_stmt, index));
}

bool Statement::step()
{
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    // Ends the failed run so that the statement does not stay active. SQLite retains the error of
    // that run across the reset, so the message below still fits.
    sqlite3_reset(m_stmt);
    throw_sqlite_error(m_db, rc, "step");
}

void Statement::run()
{
    while (step()) {
    }
}

// sqlite3_reset alone keeps the bindings. Clearing them means that a parameter missed in the next
// round is NULL and not the previous row's value.
void Statement::reset()
{
    sqlite3_reset(m_stmt);
    sqlite3_clear_bindings(m_stmt);
}

bool Statement::is_null(int column) const
{
    return sqlite3_column_type(m_stmt, column) == SQLITE_NULL;
}

QString Statement::text(int column) const
{
    // The text must be fetched before its length, because fetching may convert the value to UTF-8
    // and change the byte count.
    const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, column));
    if (!data)
        return QString();
    return QString::fromUtf8(data, sqlite3_column_bytes(m_stmt, column));
}

std::optional<QString> Statement::optional_text(int column) const
{
    if (is_null(column))
        return std::nullopt;
    return text(column);
}

qint64 Statement::int64(int column) const
{
    return sqlite3_column_int64(m_stmt, column);
}

// SQLite reads NULL as the integer 0, so the separate test is what tells a missing value from a
// stored 0.
std::optional<qint64> Statement::optional_int64(int column) const
{
    if (is_null(column))
        return std::nullopt;
    return int64(column);
}

QSet<QString> Statement::text_set()
{
    QSet<QString> texts;
    while (step())
        texts.insert(text(0));
    return texts;
}

QByteArray Statement::blob(int column) const
{
    if (is_null(column))
        return QByteArray();
    const auto* data = static_cast<const char*>(sqlite3_column_blob(m_stmt, column));
    const int size = sqlite3_column_bytes(m_stmt, column);
    // SQLite returns a null pointer for a blob of length zero as well; NULL was already handled
    // above.
    if (!data)
        return QByteArray("", 0);
    return QByteArray(data, size);
}

int Statement::column_count() const
{
    return sqlite3_column_count(m_stmt);
}

QString Statement::column_name(int column) const
{
    return QString::fromUtf8(sqlite3_column_name(m_stmt, column));
}

Transaction::Transaction(Connection& db, Mode mode)
    : m_db(db)
{
    if (m_db.in_transaction()) {
        // The mode has no effect here, as the outer transaction is already running. At depth 1 the
        // savepoint is "nested_1", and one opened inside it is "nested_2".
        m_savepoint = "nested_" + QByteArray::number(m_db.m_transaction_depth);
        m_db.exec(("SAVEPOINT " + m_savepoint).constData());
    } else {
        m_db.exec(mode == Mode::Immediate ? "BEGIN IMMEDIATE" : "BEGIN");
    }
    ++m_db.m_transaction_depth;
}

Transaction::~Transaction()
{
    --m_db.m_transaction_depth;
    if (!m_open)
        return;
    // Errors are left unchecked: SQLite may have rolled the whole transaction back already (a full
    // disk, an interrupted write), and then there is nothing left to undo here.
    if (m_savepoint.isEmpty()) {
        sqlite3_exec(m_db.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
        return;
    }
    // ROLLBACK TO undoes the changes but leaves the savepoint in place, so RELEASE must follow.
    // The outer transaction stays open.
    const QByteArray undo = "ROLLBACK TO " + m_savepoint + "; RELEASE " + m_savepoint;
    sqlite3_exec(m_db.handle(), undo.constData(), nullptr, nullptr, nullptr);
}

// Releasing a savepoint only hands its changes to the outer transaction, which can still undo
// them. If the statement throws, m_open stays true and the destructor rolls back.
void Transaction::commit()
{
    m_db.exec(m_savepoint.isEmpty() ? "COMMIT" : ("RELEASE " + m_savepoint).constData());
    m_open = false;
}

} // namespace store
