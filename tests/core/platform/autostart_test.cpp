/*
 * Checks the autostart entry that starts the program at login, on platforms other than Windows;
 * there the file compiles to no tests. The fixture points XDG_CONFIG_HOME at a temporary
 * directory, so the entry is written and looked up there instead of in the real profile. The tests
 * either switch autostart through the platform functions and compare their answer with the file on
 * disk, or prepare the directory by hand and ask for the state.
 */
#include "platform/autostart.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

#ifndef Q_OS_WIN
// Points XDG_CONFIG_HOME at a fresh directory for one test and restores it afterwards.
class Autostart : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_saved = qgetenv("XDG_CONFIG_HOME");
        // Needed beside the saved value, because qgetenv() returns an empty array both for an
        // unset and for an empty variable.
        m_had = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", m_dir.path().toUtf8());
    }
    void TearDown() override
    {
        if (m_had)
            qputenv("XDG_CONFIG_HOME", m_saved);
        else
            qunsetenv("XDG_CONFIG_HOME");
    }
    // A missing or unreadable file gives empty contents, which then fail the checks on them.
    QByteArray file_contents() const
    {
        QFile file(platform::autostart_file_path());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QTemporaryDir m_dir;
    QByteArray m_saved;
    bool m_had = false;
};

// Two escaping layers add up. Quoting puts a backslash before a dollar sign, quote, backtick or
// backslash, and the entry's string rules then double each backslash: a dollar sign ends up behind
// two, and a single backslash becomes four. A percent sign is doubled without needing quotes.
TEST(AutostartExec, quotes_and_escapes_the_path_by_the_desktop_entry_rules)
{
    const struct
    {
        QString path;
        QString exec;
    } cases[] = {
        {QStringLiteral("/usr/bin/tsugumipost"), QStringLiteral("/usr/bin/tsugumipost --hidden")},
        {QStringLiteral("/opt/My Apps/$HOME/tsugumipost"),
         QStringLiteral(R"("/opt/My Apps/\\$HOME/tsugumipost" --hidden)")},
        {QStringLiteral(R"(/opt/a"b`c\d)"), QStringLiteral(R"("/opt/a\\"b\\`c\\\\d" --hidden)")},
        {QStringLiteral("/opt/100%/tsugumipost"), QStringLiteral("/opt/100%%/tsugumipost --hidden")},
        {QStringLiteral("/opt/ツグミ/tsugumipost"), QStringLiteral("/opt/ツグミ/tsugumipost --hidden")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::autostart_exec_line(c.path), c.exec) << c.path.toStdString();
}

TEST_F(Autostart, lives_under_xdg_config_home_and_switches_on_and_off)
{
    EXPECT_EQ(platform::autostart_file_path(),
              m_dir.filePath(QStringLiteral("autostart/tsugumipost.desktop")));
    EXPECT_FALSE(platform::is_autostart_enabled());

    platform::set_autostart(true, QStringLiteral("/home/u/my apps/$x/tsugumipost"));
    EXPECT_TRUE(platform::is_autostart_enabled());
    const QByteArray contents = file_contents();
    EXPECT_TRUE(contents.startsWith("[Desktop Entry]\n")) << contents.toStdString();
    EXPECT_TRUE(contents.contains("\nType=Application\n"));
    EXPECT_TRUE(contents.contains("\nName=ツグミポスト\n"));
    // The icon theme knows the icon by the name it is installed under, not by the executable's.
    EXPECT_TRUE(contents.contains("\nIcon=jp.tsugumipost.TsugumiPost\n")) << contents.toStdString();
    // The four backslashes of this literal are two in the file.
    EXPECT_TRUE(contents.contains("\nExec=\"/home/u/my apps/\\\\$x/tsugumipost\" --hidden\n"))
        << contents.toStdString();

    platform::set_autostart(false, QString());
    EXPECT_FALSE(QFile::exists(platform::autostart_file_path()));
    EXPECT_FALSE(platform::is_autostart_enabled());
    EXPECT_NO_THROW(platform::set_autostart(false, QString())); // already gone
}

TEST_F(Autostart, a_hidden_file_is_off)
{
    // QFile does not create missing parent directories.
    ASSERT_TRUE(QDir(m_dir.path()).mkpath(QStringLiteral("autostart")));
    QFile file(platform::autostart_file_path());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The entry is otherwise complete, so the Hidden key alone must turn it off, even with spaces
    // around the equals sign.
    file.write("[Desktop Entry]\nType=Application\nExec=tsugumipost --hidden\nHidden = true\n");
    // Writes out the buffered bytes before the file is read back.
    file.close();
    EXPECT_FALSE(platform::is_autostart_enabled());
}

TEST_F(Autostart, an_unwritable_location_throws_and_stays_off)
{
    // A plain file where the autostart directory belongs: no directory can be made there, also as root.
    QFile blocker(m_dir.filePath(QStringLiteral("autostart")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_THROW(platform::set_autostart(true, QStringLiteral("/usr/bin/tsugumipost")),
                 platform::AutostartError);
    EXPECT_FALSE(platform::is_autostart_enabled());
}

TEST(AutostartLabel, names_the_login_outside_windows)
{
    EXPECT_EQ(platform::autostart_label(), QStringLiteral("ログイン時に自動起動"));
}
#endif

} // namespace
