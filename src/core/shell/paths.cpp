/*
 * Builds each file path by joining a fixed name to the data directory, which is looked up anew on
 * each call, so a changed APPDATA takes effect at once.
 */
#include "shell/paths.h"

#include "shell/app_name.h"

#include <QDir>

namespace shell {

QString data_dir()
{
    QString base = qEnvironmentVariable("APPDATA");
    if (base.isEmpty())
        base = QDir::homePath();
    return QDir(base).filePath(APP_NAME);
}

QString config_path()
{
    return QDir(data_dir()).filePath(QStringLiteral("config.json"));
}

QString db_path()
{
    return QDir(data_dir()).filePath(QStringLiteral("tsugumipost.db"));
}

QString log_path()
{
    return QDir(data_dir()).filePath(QStringLiteral("tsugumipost.log"));
}

bool ensure_data_dir()
{
    return QDir().mkpath(data_dir());
}

} // namespace shell
