#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <vector>

// CSV as the program writes and reads it: UTF-8 with a byte-order mark (skipped when reading, optional),
// comma-separated, a field quoted only when it holds a comma, a quote or a line break, quotes doubled,
// CR LF written and LF accepted, quoted fields may span lines.
namespace store {

enum class CsvGuard {
    None,
    // For files meant for a spreadsheet and never read back: a field beginning with =, +, -, @, a tab
    // or CR gets a leading apostrophe so that it is not taken as a formula.
    Formula
};

QByteArray csv_encode(const std::vector<QStringList>& rows, CsvGuard guard = CsvGuard::None);
// Throws StoreError when the bytes are not valid UTF-8, hold a NUL, or end inside a quoted field.
std::vector<QStringList> csv_decode(const QByteArray& bytes);
// As csv_decode, and when the bytes are not UTF-8 or not well-formed CSV as UTF-8, the rows of the bytes
// read strictly as CP932 (Windows-31J, as Japanese Windows programs save CSV). Throws StoreError when
// neither reading gives rows.
std::vector<QStringList> csv_decode_utf8_or_cp932(const QByteArray& bytes);
// The rows of text that is already decoded. Throws StoreError when it holds a NUL or ends inside a
// quoted field.
std::vector<QStringList> csv_parse(const QString& text);

// Writes through a temporary file and a rename, so a crash or a full disk never leaves a truncated file.
// Throws StoreError.
void write_file_atomically(const QString& path, const QByteArray& bytes);
// Throws StoreError.
QByteArray read_file(const QString& path);

} // namespace store
