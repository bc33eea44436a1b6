#pragma once

#include <QString>
#include <stdexcept>

// Starting the program when the user logs in. On Windows that is a value named "ツグミポスト" under
// HKEY_CURRENT_USER\Software\Microsoft\Windows\CurrentVersion\Run; elsewhere it is the freedesktop
// autostart file "tsugumipost.desktop" in $XDG_CONFIG_HOME/autostart (~/.config when the variable is
// unset, empty or not absolute). Both start the executable with the single argument "--hidden".
// The location is read afresh at every call, so tests can point XDG_CONFIG_HOME elsewhere.
namespace platform {

class AutostartError : public std::runtime_error
{
public:
    explicit AutostartError(const QString& message)
        : std::runtime_error(message.toStdString())
        , m_message(message)
    {
    }
    QString message() const { return m_message; }

private:
    QString m_message;
};

// The menu entry's text: "Windows起動時に自動起動" on Windows, "ログイン時に自動起動" elsewhere.
QString autostart_label();

// On: the Run value exists, or the autostart file exists and is not marked hidden. Any failure to
// read counts as off. Never throws.
bool is_autostart_enabled();

// Turns automatic start on for the executable at `executable_path` (written over an existing entry),
// or off (removing an entry that is gone already is success). Throws AutostartError.
void set_autostart(bool enabled, const QString& executable_path);

// Where the autostart file lives on platforms without the Run key.
QString autostart_file_path();

// The file's Exec value for the executable: the path as one argument, quoted and escaped by the Desktop
// Entry rules, then " --hidden".
QString autostart_exec_line(const QString& executable_path);

} // namespace platform
