#pragma once

#include <QString>
#include <optional>

// Rows written with plain SQL, for tests that need accounts, folders, whitelist entries or rules without
// going through the operations (and the credential store) that normally create them.
namespace test_support {

qint64 insert_account(const QString& email, const QString& color = QStringLiteral("#4A90D9"),
                      int check_interval = 15);
qint64 insert_folder(const QString& name, std::optional<qint64> parent_id = std::nullopt, int sort_order = 0,
                     bool is_muted = false);
// Inserts the entry and, when `folder_id` is given, its assignment.
qint64 insert_whitelist(const QString& address, const std::optional<QString>& display_name = std::nullopt,
                        std::optional<qint64> folder_id = std::nullopt);
qint64 insert_rule(qint64 subfolder_id, const QString& keyword,
                   const QString& match_field = QStringLiteral("subject"));

// The folder a stored mail lies in (nullopt: unsorted); the mail must exist.
std::optional<qint64> folder_of_mail(qint64 mail_id);

// The UID that stands for a mail named `name` in a test: decimal text is its own number; any other name
// gets a number of its own above the 32-bit UIDs servers give, the same one for the same name throughout
// the test program. uid_name gives the name back.
quint64 uid_for(const QString& name);
QString uid_name(quint64 uid);

// The single integer that `sql` (no parameters) returns.
qint64 scalar(const char* sql);

} // namespace test_support
