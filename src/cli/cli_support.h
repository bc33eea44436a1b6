#pragma once

#include <QList>
#include <QSslCertificate>
#include <QString>
#include <cstdio>
#include <exception>
#include <optional>

// What the commands of the command-line client share: their output, their usage errors and the options
// that read the same way in each.
namespace cli {

// One line in UTF-8, flushed, so that progress interleaves in order with what other processes print.
void print(std::FILE* stream, const QString& text);

// An error as the log keeps it: a store error with SQLite's own text beside the sentence shown.
QString log_text(const std::exception& e);

// "tsugumipost-cli: message" and the command's usage on stderr; returns EXIT_USAGE.
int usage_error(const QString& message, const char* usage);

// The certificate authorities of the PEM file named by --ca-file; empty when the file cannot be read or
// holds none.
std::optional<QList<QSslCertificate>> read_ca_file(const QString& path);

// The id of the account with that address (letter case ignored), as --account names it. Throws
// StoreError.
std::optional<qint64> find_account_id(const QString& email);

} // namespace cli
