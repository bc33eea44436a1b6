#pragma once

#include <QString>
#include <optional>

// The start-up check for a database that has grown large; the warning itself is shown by the caller.
namespace shell {

inline constexpr int DB_WARN_MB = 500;

// The size of the file at path in MiB, rounded to the nearest whole number, when the unrounded size
// is DB_WARN_MB or more; empty when it is smaller or the size cannot be read (missing file, no access).
std::optional<qint64> db_size_warning_mb(const QString& path);

} // namespace shell
