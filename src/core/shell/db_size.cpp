/*
 * Compares a file's size with the limit before rounding it, so 499.6 MiB gives nothing while 500.4
 * MiB gives 500.
 */
#include "shell/db_size.h"

#include <QFileInfo>
#include <cmath>

namespace shell {

std::optional<qint64> db_size_warning_mb(const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists() || !info.isFile())
        return std::nullopt;
    const double size_mb = static_cast<double>(info.size()) / 1048576.0;
    if (size_mb < DB_WARN_MB)
        return std::nullopt;
    return std::llround(size_mb);
}

} // namespace shell
