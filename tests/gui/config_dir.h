#pragma once

#include "shell/paths.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtGlobal>

// Points APPDATA at a fresh temporary directory for the life of the object, so that "config.json" is the
// test's own, and restores it afterwards.
class ConfigDir
{
public:
    ConfigDir()
        : m_had_previous(qEnvironmentVariableIsSet("APPDATA"))
        , m_previous(qgetenv("APPDATA"))
    {
        qputenv("APPDATA", m_dir.path().toUtf8());
        QDir().mkpath(shell::data_dir());
    }
    ~ConfigDir()
    {
        if (m_had_previous)
            qputenv("APPDATA", m_previous);
        else
            qunsetenv("APPDATA");
    }
    ConfigDir(const ConfigDir&) = delete;
    ConfigDir& operator=(const ConfigDir&) = delete;

    bool valid() const { return m_dir.isValid(); }

    // Replaces "config.json" with the bytes as given.
    static bool write(const QByteArray& bytes)
    {
        QFile file(shell::config_path());
        return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
    }

    // The bytes of "config.json", or a null array when it does not exist.
    static QByteArray read()
    {
        QFile file(shell::config_path());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private:
    QTemporaryDir m_dir;
    bool m_had_previous;
    QByteArray m_previous;
};
