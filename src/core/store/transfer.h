#pragma once

#include <QString>
#include <nlohmann/json.hpp>

// The settings transfer file (JSON, version 1): accounts without passwords, the whitelist with the
// subject keywords, and the folder tree with its assignments and keyword rules. (The window adds the
// look and the notification settings, which live in config.json; see gui/menus/settings_transfer.h.)
// A file of an earlier build without "subject_keywords" imports as before.
namespace store {

struct ImportStats
{
    int accounts = 0;
    int whitelist = 0;
    int folders = 0;
    int keywords = 0;         // keyword rules of folders
    int subject_keywords = 0; // subject keywords that admit mail
};

// include_whitelist carries the whitelist and the subject keywords: both decide what is admitted.
nlohmann::ordered_json export_settings(bool include_accounts = true, bool include_whitelist = true,
                                       bool include_folders = true);
// Adds what is missing, in one transaction; a folder without "id" or "name", an assignment without
// "whitelist_address" or a rule without "keyword" rolls everything back and throws StoreError.
ImportStats import_settings(const nlohmann::ordered_json& data);

// The document as the file holds it: UTF-8 as is, two-space indentation.
QByteArray settings_to_bytes(const nlohmann::ordered_json& document);
// Writes through a temporary file and a rename. Throws StoreError.
void write_settings_file(const QString& path, const nlohmann::ordered_json& document);
// Larger settings files are refused as unreadable; real ones are a few hundred KiB at most.
inline constexpr qint64 SETTINGS_FILE_MAX_BYTES = 16 * 1024 * 1024;

// Throws StoreError when the file cannot be read, is larger than SETTINGS_FILE_MAX_BYTES, nests arrays and
// objects deeper than shell::JSON_MAX_NESTING or is not JSON.
// A leading UTF-8 byte-order mark is skipped.
nlohmann::ordered_json read_settings_file(const QString& path);

} // namespace store
