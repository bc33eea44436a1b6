#include "gui/main_window.h"
#include "shell/single_instance.h"
#include "store/accounts.h"
#include "store/schema.h"
#include "store/sqlite.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <ostream>
#include <utility>

namespace {

const QString DATA_FOLDER = QStringLiteral("ツグミポスト");
const QString STARTED = QStringLiteral("[INFO] main: ツグミポスト 起動");
const QString WINDOW_SHOWN = QStringLiteral("[INFO] main: メインウィンドウ表示完了");
const QString WIZARD_SHOWN = QStringLiteral("[INFO] main: アカウントがないため初回セットアップを表示します");

QByteArray read_file(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Creates the database under the given APPDATA (or HOME when it is empty) with one account, so that a start
// goes straight to the main window instead of the first-run wizard.
void seed_account(const QString& app_data, const QString& home = QString())
{
    const QByteArray previous_app_data = qgetenv("APPDATA");
    const QByteArray previous_home = qgetenv("HOME");
    qputenv("APPDATA", app_data.toUtf8());
    if (!home.isEmpty())
        qputenv("HOME", home.toUtf8());
    store::initialize_db();
    store::save_account(QStringLiteral("startup@example.test"), QStringLiteral("pw"),
                        QStringLiteral("127.0.0.1"), 1, false);
    qputenv("APPDATA", previous_app_data);
    qputenv("HOME", previous_home);
}

// Name, size and modification time of every entry in the directory but one: what a start could touch.
QString snapshot(const QString& dir, const QString& except)
{
    QStringList entries;
    const auto filter = QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot;
    for (const QFileInfo& info : QDir(dir).entryInfoList(filter, QDir::Name)) {
        if (info.absoluteFilePath() == QFileInfo(except).absoluteFilePath())
            continue;
        entries << QStringLiteral("%1 %2 %3")
                       .arg(info.fileName())
                       .arg(info.size())
                       .arg(info.lastModified().toMSecsSinceEpoch());
    }
    return entries.join(QLatin1Char('\n'));
}

// One run of the built program with its own APPDATA (or HOME, when app_data is empty) and no display.
class Program
{
public:
    Program(const QString& app_data, const QString& home = QString())
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("APPDATA"), app_data);
        if (!home.isEmpty())
            env.insert(QStringLiteral("HOME"), home);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        m_process.setProcessEnvironment(env);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    }
    ~Program()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    void start(const QStringList& arguments = {})
    {
        m_process.start(QStringLiteral(TSUGUMIPOST_EXE), arguments);
    }
    QProcess& process() { return m_process; }

private:
    QProcess m_process;
};

// Waits until the log holds a line containing text, as long as the process runs.
bool wait_for_log_line(Program& program, const QString& log, const QString& text)
{
    return QTest::qWaitFor(
               [&] {
                   return QString::fromUtf8(read_file(log)).contains(text) ||
                          program.process().state() == QProcess::NotRunning;
               },
               30000) &&
           QString::fromUtf8(read_file(log)).contains(text);
}

class StartupProcess : public testing::Test
{
protected:
    QString data_dir() const { return QDir(m_app_data.path()).filePath(DATA_FOLDER); }
    QString log_path() const { return QDir(data_dir()).filePath(QStringLiteral("tsugumipost.log")); }

    QTemporaryDir m_app_data;
};

TEST_F(StartupProcess, a_second_start_hands_over_to_the_first_and_ends_at_once)
{
    seed_account(m_app_data.path());
    Program first(m_app_data.path());
    first.start();
    ASSERT_TRUE(wait_for_log_line(first, log_path(), WINDOW_SHOWN)) << read_file(log_path()).toStdString();
    EXPECT_TRUE(QFile::exists(QDir(data_dir()).filePath(QStringLiteral("tsugumipost.db"))));
    EXPECT_TRUE(QString::fromUtf8(read_file(log_path())).section(QLatin1Char('\n'), 0, 0).endsWith(STARTED));
    // The first instance fetches once at its start and records the outcome; the files are compared
    // once that is over.
    ASSERT_TRUE(wait_for_log_line(first, log_path(), QStringLiteral("メール受信完了")))
        << read_file(log_path()).toStdString();
    QString files_before = snapshot(data_dir(), log_path());
    for (QString settled; settled != files_before;) {
        QThread::msleep(500);
        settled = std::exchange(files_before, snapshot(data_dir(), log_path()));
    }

    const QByteArray log_before = read_file(log_path());

    Program second(m_app_data.path());
    QElapsedTimer clock;
    clock.start();
    second.start();
    ASSERT_TRUE(second.process().waitForFinished(10000));
    const qint64 elapsed = clock.elapsed();

    EXPECT_EQ(second.process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.process().exitCode(), 0);
    EXPECT_LT(elapsed, 1500) << "the second start took " << elapsed << " ms";
    // The first instance may log on its own meanwhile (Qt's platform notes when it shows its window);
    // a second start would have begun with its start line.
    const QByteArray log_after = read_file(log_path());
    EXPECT_TRUE(log_after.startsWith(log_before));
    EXPECT_FALSE(QString::fromUtf8(log_after.mid(log_before.size())).contains(STARTED))
        << "the second start wrote to the log";
    EXPECT_EQ(snapshot(data_dir(), log_path()).toStdString(), files_before.toStdString());
    EXPECT_EQ(first.process().state(), QProcess::Running) << "the first instance did not survive the request";
}

struct HandOverCase
{
    const char* name;
    bool seed;             // an account exists, so the start goes on to the main window
    bool hold_database;    // the test holds the database's write lock until the second start has ended
    QString first_reached; // the first instance has got this far when the second starts
    QString raised_line;   // the first instance's answer to the request
};

void PrintTo(const HandOverCase& row, std::ostream* out)
{
    *out << row.name;
}

// The stages of a start before its main window exists: the first-run wizard waiting for the user, and the
// database still opening (here held by a writer; an upgrade building the search index holds it the same
// way, with no window of its own). A second start in either stage must end at once without a line of its
// own or a touch of the database, and the first instance raises what it shows once it can.
const HandOverCase HAND_OVERS[] = {
    {"wizard_open", false, false, WIZARD_SHOWN,
     QStringLiteral("[INFO] main: 2回目の起動を受けて初回セットアップを前面に表示します")},
    {"database_still_opening", true, true, STARTED,
     QStringLiteral("[INFO] main: 2回目の起動を受けてメインウィンドウを前面に表示します")},
};

class HandOver : public StartupProcess, public testing::WithParamInterface<HandOverCase>
{
};

TEST_P(HandOver, a_second_start_before_the_window_ends_at_once_and_the_first_raises)
{
    const HandOverCase& row = GetParam();
    if (row.seed)
        seed_account(m_app_data.path());
    std::unique_ptr<store::Connection> writer;
    if (row.hold_database) {
        writer =
            std::make_unique<store::Connection>(QDir(data_dir()).filePath(QStringLiteral("tsugumipost.db")));
        writer->exec("BEGIN IMMEDIATE");
    }
    Program first(m_app_data.path());
    first.start();
    ASSERT_TRUE(wait_for_log_line(first, log_path(), row.first_reached))
        << read_file(log_path()).toStdString();
    const QByteArray log_before = read_file(log_path());

    Program second(m_app_data.path());
    QElapsedTimer clock;
    clock.start();
    second.start();
    const bool ended = second.process().waitForFinished(10000);
    const qint64 elapsed = clock.elapsed();
    if (writer)
        writer->exec("ROLLBACK");
    ASSERT_TRUE(ended) << "the second start is still running";
    EXPECT_EQ(second.process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.process().exitCode(), 0);
    EXPECT_LT(elapsed, 1500) << "the second start took " << elapsed << " ms";
    const QByteArray log_after = read_file(log_path());
    EXPECT_TRUE(log_after.startsWith(log_before));
    EXPECT_FALSE(QString::fromUtf8(log_after.mid(log_before.size())).contains(STARTED))
        << "the second start wrote to the log";

    EXPECT_TRUE(wait_for_log_line(first, log_path(), row.raised_line)) << read_file(log_path()).toStdString();
    EXPECT_EQ(first.process().state(), QProcess::Running) << "the first instance did not survive the request";
    EXPECT_EQ(QString::fromUtf8(read_file(log_path())).count(STARTED), 1);
}

INSTANTIATE_TEST_SUITE_P(App, HandOver, testing::ValuesIn(HAND_OVERS),
                         [](const auto& row) { return std::string(row.param.name); });

// The measurement seam: the window is shown and painted, then the program quits by itself, the size
// warning logged without its box.
TEST_F(StartupProcess, quit_when_shown_ends_after_the_window_is_painted)
{
    seed_account(m_app_data.path());
    {
        QFile db(QDir(data_dir()).filePath(QStringLiteral("tsugumipost.db")));
        ASSERT_TRUE(db.open(QIODevice::ReadWrite));
        ASSERT_TRUE(db.resize(524288000));
    }
    Program program(m_app_data.path());
    program.start({QStringLiteral("--quit-when-shown")});
    ASSERT_TRUE(program.process().waitForFinished(30000)) << read_file(log_path()).toStdString();
    EXPECT_EQ(program.process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.process().exitCode(), 0);
    const QString log = QString::fromUtf8(read_file(log_path()));
    EXPECT_TRUE(log.contains(QStringLiteral("[WARNING] main: DBファイルサイズが 500 MB に達しています")))
        << log.toStdString();
    EXPECT_TRUE(log.contains(WINDOW_SHOWN)) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("描画後に終了します"))) << log.toStdString();
}

TEST_F(StartupProcess, without_appdata_the_files_go_under_the_home_directory)
{
    QTemporaryDir home;
    seed_account(QString(), home.path());
    Program program(QString(), home.path());
    program.start();
    const QString log = QDir(home.path()).filePath(DATA_FOLDER + QStringLiteral("/tsugumipost.log"));
    ASSERT_TRUE(wait_for_log_line(program, log, WINDOW_SHOWN)) << read_file(log).toStdString();
    EXPECT_TRUE(QFile::exists(QDir(home.path()).filePath(DATA_FOLDER + QStringLiteral("/tsugumipost.db"))));
}

struct BlockedStartCase
{
    const char* name;
    std::function<void(const QString& app_data, const QString& data_dir)> prepare;
    QString expected_line; // written just before the modal box opens
};

void PrintTo(const BlockedStartCase& row, std::ostream* out)
{
    *out << row.name;
}

// A real database grown to 500 MiB: SQLite trusts the page count in its header, so the sparse
// tail does not disturb it.
void make_large_database(const QString& app_data, const QString& data_dir)
{
    const QByteArray previous = qgetenv("APPDATA");
    qputenv("APPDATA", app_data.toUtf8());
    store::initialize_db();
    qputenv("APPDATA", previous);
    QFile db(QDir(data_dir).filePath(QStringLiteral("tsugumipost.db")));
    ASSERT_TRUE(db.open(QIODevice::ReadWrite));
    ASSERT_TRUE(db.resize(524288000));
}

void make_unopenable_database(const QString&, const QString& data_dir)
{
    ASSERT_TRUE(QDir().mkpath(QDir(data_dir).filePath(QStringLiteral("tsugumipost.db"))));
}

const BlockedStartCase BLOCKED_STARTS[] = {
    {"first_start_opens_the_wizard", [](const QString&, const QString&) {}, WIZARD_SHOWN},
    {"large_database_warns", make_large_database,
     QStringLiteral("[WARNING] main: DBファイルサイズが 500 MB に達しています")},
    {"unopenable_database_is_reported", make_unopenable_database,
     QStringLiteral("[ERROR] main: データベースを初期化できません: ")},
};

class BlockedStart : public StartupProcess, public testing::WithParamInterface<BlockedStartCase>
{
};

// Both cases stop at a modal message box before the window exists: the process must be alive and
// waiting for the user, not crashed.
TEST_P(BlockedStart, stops_at_a_message_box_before_the_window)
{
    ASSERT_NO_FATAL_FAILURE(GetParam().prepare(m_app_data.path(), data_dir()));
    Program program(m_app_data.path());
    program.start();
    ASSERT_TRUE(wait_for_log_line(program, log_path(), GetParam().expected_line))
        << read_file(log_path()).toStdString();
    QTest::qWait(500);
    EXPECT_EQ(program.process().state(), QProcess::Running);
    EXPECT_FALSE(QString::fromUtf8(read_file(log_path())).contains(WINDOW_SHOWN));
}

INSTANTIATE_TEST_SUITE_P(App, BlockedStart, testing::ValuesIn(BLOCKED_STARTS),
                         [](const auto& row) { return std::string(row.param.name); });

struct WindowStateCase
{
    const char* name;
    std::function<void(gui::MainWindow&)> put_away;
};

void PrintTo(const WindowStateCase& row, std::ostream* out)
{
    *out << row.name;
}

const WindowStateCase WINDOW_STATES[] = {
    {"hidden", [](gui::MainWindow& w) { w.hide(); }},
    {"minimised", [](gui::MainWindow& w) { w.showMinimized(); }},
    {"maximised", [](gui::MainWindow& w) { w.showMaximized(); }},
};

// The window in a data directory of its own, so that its database is a fresh one.
class ShownAgain : public testing::TestWithParam<WindowStateCase>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_app_data.isValid());
        m_previous = qgetenv("APPDATA");
        qputenv("APPDATA", m_app_data.path().toUtf8());
    }
    void TearDown() override { qputenv("APPDATA", m_previous); }

    QTemporaryDir m_app_data;
    QByteArray m_previous;
};

// The running instance's side of a second start: the request brings the window back in its normal size.
TEST_P(ShownAgain, a_second_start_brings_the_window_back)
{
    gui::MainWindow window;
    EXPECT_EQ(window.windowTitle(), QStringLiteral("ツグミポスト"));
    window.show();
    GetParam().put_away(window);
    QApplication::processEvents();
    const std::unique_ptr<QTcpServer> server(
        shell::start_local_server([&window] { window.show_and_raise(); }));
    ASSERT_TRUE(server->isListening());

    ASSERT_TRUE(shell::try_activate_existing());

    EXPECT_TRUE(QTest::qWaitFor([&] { return window.isVisible(); }, 3000));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return (window.windowState() & (Qt::WindowMinimized | Qt::WindowMaximized)) == 0; }, 3000))
        << "window state " << window.windowState().toInt();
}

INSTANTIATE_TEST_SUITE_P(App, ShownAgain, testing::ValuesIn(WINDOW_STATES),
                         [](const auto& row) { return std::string(row.param.name); });

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
