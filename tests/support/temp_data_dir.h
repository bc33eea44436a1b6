#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace test_support {

// Points APPDATA at a fresh temporary directory for the life of the object and restores it afterwards.
class TempDataDir
{
public:
    TempDataDir();
    ~TempDataDir();
    TempDataDir(const TempDataDir&) = delete;
    TempDataDir& operator=(const TempDataDir&) = delete;

    QString path() const { return m_dir.path(); }
    // A path for a file of the test's own inside the temporary directory (not in the data directory).
    QString file(const QString& name) const { return m_dir.filePath(name); }

private:
    QTemporaryDir m_dir;
    QByteArray m_previous;
    bool m_had_previous;
};

// A test fixture with its own data directory and an initialised database.
class StoreTest : public testing::Test
{
protected:
    void SetUp() override;
    TempDataDir m_data;
};

} // namespace test_support
