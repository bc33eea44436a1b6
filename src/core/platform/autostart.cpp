/*
 * Switches the program's start at login on and off for the current user, through a value under the
 * Windows Run key or an autostart desktop file elsewhere. The system's own entry is the only
 * record of the setting: it is read back when asked for and not cached. Both forms start the
 * program with the same hidden argument. On the desktop-file side the executable path passes
 * through two layers of escaping, whose order matters.
 */
#include "platform/autostart.h"

#include "shell/app_name.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSettings>
#include <algorithm>

namespace platform {

namespace {

const QString HIDDEN_ARGUMENT = QStringLiteral("--hidden");

#ifdef Q_OS_WIN
const QString AUTOSTART_KEY =
    QStringLiteral("HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Run");

// The path is quoted because it may contain spaces: C:/My Apps/a.exe becomes "C:\My Apps\a.exe"
// --hidden, with the argument outside the quotes.
QString run_value(const QString& executable_path)
{
    return QLatin1Char('"') + QDir::toNativeSeparators(executable_path) + QStringLiteral("\" ") +
           HIDDEN_ARGUMENT;
}
#else
// Characters that oblige an Exec argument to be quoted.
bool needs_quoting(QChar c)
{
    return c.isSpace() || QStringLiteral("\"'\\><~|&;$*?#()`").contains(c);
}

// Quoting of one Exec argument: inside double quotes, '"', '`', '$' and '\' take a backslash.
QString quote_argument(const QString& argument)
{
    // A path without special characters stays bare. One with a space, /opt/my app/a, is wrapped as
    // a whole.
    if (!std::any_of(argument.begin(), argument.end(), needs_quoting))
        return argument;
    QString quoted = QStringLiteral("\"");
    for (QChar c : argument) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            quoted += u'\\';
        quoted += c;
    }
    return quoted + u'"';
}

// The escapes of every string value of a desktop file, applied over the Exec quoting; '%' is a field
// code in Exec and is doubled to stand for itself.
QString escape_string_value(const QString& value)
{
    QString escaped;
    for (QChar c : value) {
        switch (c.unicode()) {
        case u'\\':
            escaped += QStringLiteral("\\\\");
            break;
        case u'\n':
            escaped += QStringLiteral("\\n");
            break;
        case u'\t':
            escaped += QStringLiteral("\\t");
            break;
        case u'\r':
            escaped += QStringLiteral("\\r");
            break;
        case u'%':
            escaped += QStringLiteral("%%");
            break;
        default:
            escaped += c;
        }
    }
    return escaped;
}

// The three values go in through a single arg() call, which does not scan inserted text again.
// With chained calls a path containing "%3", escaped to "%%3", would have the icon name put into
// it.
QByteArray desktop_file(const QString& executable_path)
{
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=%1\n"
                          "Exec=%2\n"
                          "Icon=%3\n"
                          "Terminal=false\n"
                          "X-GNOME-Autostart-enabled=true\n")
        .arg(shell::APP_NAME, autostart_exec_line(executable_path), shell::APP_ID)
        .toUtf8();
}

// "Hidden=true" in the main group means the user deleted the entry.
bool marked_hidden(const QByteArray& contents)
{
    // Keys count only between the main group's header and the next line that starts with '['; a
    // Hidden key in another group is passed over.
    bool in_main_group = false;
    for (const QByteArray& raw : contents.split('\n')) {
        const QByteArray line = raw.trimmed();
        // Skips the six letters of the key and expects '=' after optional spaces, so "Hidden =
        // true" matches but "HiddenX=true" does not. The first match decides, and only lower-case
        // "true" counts.
        if (line.startsWith('['))
            in_main_group = line == "[Desktop Entry]";
        else if (in_main_group && line.startsWith("Hidden") && line.mid(6).trimmed().startsWith('='))
            return line.mid(line.indexOf('=') + 1).trimmed() == "true";
    }
    return false;
}
#endif

} // namespace

QString autostart_label()
{
#ifdef Q_OS_WIN
    return QStringLiteral("Windows起動時に自動起動");
#else
    return QStringLiteral("ログイン時に自動起動");
#endif
}

QString autostart_file_path()
{
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    // The XDG base directory specification says to ignore a relative path, so that is treated like
    // an unset variable and ~/.config is used.
    if (config.isEmpty() || QDir::isRelativePath(config))
        config = QDir::home().filePath(QStringLiteral(".config"));
    return QDir(config).filePath(QStringLiteral("autostart/tsugumipost.desktop"));
}

QString autostart_exec_line(const QString& executable_path)
{
#ifdef Q_OS_WIN
    return run_value(executable_path);
#else
    // A reader undoes the string escapes first and the quoting second, so they are applied in
    // reverse here. /opt/$x is quoted to "/opt/\$x" and then written as "/opt/\\$x"; /opt/50%/a
    // needs no quotes and becomes /opt/50%%/a.
    return escape_string_value(quote_argument(executable_path)) + u' ' + HIDDEN_ARGUMENT;
#endif
}

#ifdef Q_OS_WIN
bool is_autostart_enabled()
{
    QSettings run(AUTOSTART_KEY, QSettings::NativeFormat);
    // The presence of the value is what counts, not the command in it. A key that cannot be read
    // is reported as off.
    return run.status() == QSettings::NoError && run.contains(shell::APP_NAME);
}

void set_autostart(bool enabled, const QString& executable_path)
{
    QSettings run(AUTOSTART_KEY, QSettings::NativeFormat);
    if (enabled)
        run.setValue(shell::APP_NAME, run_value(executable_path));
    else
        run.remove(shell::APP_NAME);
    // QSettings may delay its writes; sync() forces them out so that status() tells whether they
    // succeeded. Removing a value that does not exist is no error.
    run.sync();
    if (run.status() != QSettings::NoError)
        throw AutostartError(QStringLiteral("レジストリに書き込めません: %1").arg(AUTOSTART_KEY));
}
#else
bool is_autostart_enabled()
{
    QFile file(autostart_file_path());
    // A missing or unreadable file means off.
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // The limit keeps an unexpectedly large file from being loaded whole; only the first 64 KiB
    // are searched.
    return !marked_hidden(file.read(64 * 1024));
}

void set_autostart(bool enabled, const QString& executable_path)
{
    const QString path = autostart_file_path();
    if (!enabled) {
        // A file that is already gone is success, so switching off twice does no harm.
        if (QFile::exists(path) && !QFile::remove(path))
            throw AutostartError(QStringLiteral("自動起動ファイルを削除できません: %1").arg(path));
        return;
    }
    // The autostart folder may not exist yet; mkpath() also succeeds when it does.
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        throw AutostartError(
            QStringLiteral("フォルダを作成できません: %1").arg(QFileInfo(path).absolutePath()));
    // QSaveFile writes to a temporary file and replaces the target in commit(), so a failure
    // before that leaves the earlier entry intact. A successful write replaces the whole file,
    // including a Hidden=true the user's desktop had put there.
    QSaveFile file(path);
    const QByteArray contents = desktop_file(executable_path);
    if (!file.open(QIODevice::WriteOnly) || file.write(contents) != contents.size() || !file.commit())
        throw AutostartError(
            QStringLiteral("自動起動ファイルを書き込めません: %1（%2）").arg(path, file.errorString()));
}
#endif

} // namespace platform
