#include "gui/common/appearance_access.h"
#include "gui/common/palette_probe.h"
#include "gui/common/qt_translation.h"
#include "gui/common/ui_prompts.h"
#include "gui/main_window.h"
#include "gui/menus/update_check.h"
#include "gui/wizard/setup_wizard.h"
#include "log/log_categories.h"
#include "shell/app_name.h"
#include "shell/appearance.h"
#include "shell/db_size.h"
#include "shell/logging.h"
#include "shell/single_instance.h"
#include "store/accounts.h"
#include "store/schema.h"
#include "store/search_index.h"

#include <QApplication>
#include <QEvent>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QProgressDialog>
#include <QTcpServer>
#include <QTimer>
#include <exception>
#include <functional>
#include <memory>

namespace {

// Start-up cannot go on without its log or its database: the user is told why before any window opens.
int fail_start(const std::exception& error)
{
    QMessageBox::critical(
        nullptr, shell::APP_NAME,
        QStringLiteral("起動できませんでした。\n\n%1").arg(QString::fromUtf8(error.what())));
    return 1;
}

// `show_box` false: the warning is logged only (a measured start has no one to answer the box).
void check_db_size(bool show_box)
{
    const std::optional<qint64> size_mb = shell::db_size_warning_mb(store::db_path());
    if (!size_mb)
        return;
    const QString size = QString::number(*size_mb);
    qCWarning(lc_main, "%s",
              qUtf8Printable(QStringLiteral("DBファイルサイズが %1 MB に達しています").arg(size)));
    if (!show_box)
        return;
    QMessageBox::warning(nullptr, QStringLiteral("データベースサイズ警告"),
                         QStringLiteral("メールデータベースのサイズが %1 MB に達しています。\n\n"
                                        "古いメールの削除や、メニュー「ファイル → 受信ログCSV出力」で\n"
                                        "データをバックアップ後に不要なメールを整理することをお勧めします。")
                             .arg(size));
}

// The desktop's dark setting falls back on the palette Qt took from the platform; the style sheet
// decides the look, so it is read before the sheet is applied.
void apply_look()
{
    gui::install_palette_dark_probe();
    gui::apply_stylesheet(shell::load_appearance_settings());
}

// What a second start brings to the front: the window of the stage start-up is in. Empty while there is
// none (the database is still opening or upgrading); a request then finds whatever window is current once
// the event loop runs, the main window at the latest, which is shown anyway.
using RaiseFront = std::function<void()>;

// Sets the target for as long as the window it raises lives.
class RaiseTarget
{
public:
    RaiseTarget(RaiseFront& slot, RaiseFront raise)
        : m_slot(slot)
    {
        m_slot = std::move(raise);
    }
    ~RaiseTarget() { m_slot = nullptr; }
    RaiseTarget(const RaiseTarget&) = delete;
    RaiseTarget& operator=(const RaiseTarget&) = delete;

private:
    RaiseFront& m_slot;
};

void log_raise(const QString& window_name)
{
    qCInfo(lc_main, "%s",
           qUtf8Printable(QStringLiteral("2回目の起動を受けて%1を前面に表示します").arg(window_name)));
}

// Opens the database and brings it up to date. Building the search index of a store from before it takes
// a while: a box shows how far it is, and a second start meanwhile brings that box to the front instead
// of starting again. Throws what store::initialize_db throws.
void initialize_db_with_progress(RaiseFront& raise_front)
{
    std::unique_ptr<QProgressDialog> box;
    std::unique_ptr<RaiseTarget> target;
    const store::SearchIndexProgress progress([&](qint64 done, qint64 total) {
        if (total == 0)
            return; // a new database: nothing to wait for
        if (!box) {
            box = std::make_unique<QProgressDialog>();
            box->setWindowTitle(shell::APP_NAME);
            box->setCancelButton(nullptr);
            box->setMinimumDuration(0);
            box->setRange(0, 1000);
            target = std::make_unique<RaiseTarget>(raise_front, [&box] {
                log_raise(QStringLiteral("起動中の表示"));
                box->raise();
                box->activateWindow();
            });
        }
        box->setLabelText(
            QStringLiteral("ツグミポストを起動しています。\n検索索引を作成しています: %1 / %2 件")
                .arg(done)
                .arg(total));
        box->setValue(total > 0 ? static_cast<int>(done * 1000 / total) : 1000);
        // Paints the box and answers a second start; nothing else runs before the window exists.
        QApplication::processEvents();
    });
    store::initialize_db();
}

// A first start leads the user to a working account. Whatever the wizard's result, start-up goes on; an
// unreadable account table is shown and start-up goes on as well, as without accounts.
void run_setup_wizard_when_no_account(RaiseFront& raise_front)
{
    try {
        if (!store::get_all_accounts_without_passwords().empty())
            return;
    } catch (const std::exception& e) {
        gui::show_error(nullptr, e);
        return;
    }
    qCInfo(lc_main, "%s", qUtf8Printable(QStringLiteral("アカウントがないため初回セットアップを表示します")));
    gui::SetupWizard wizard;
    const RaiseTarget target(raise_front, [&wizard] {
        log_raise(QStringLiteral("初回セットアップ"));
        wizard.bring_to_front();
    });
    wizard.exec();
}

// With --quit-when-shown the program quits as it does from the tray once its window has been painted the
// first time, and the database size warning is only logged: the cold-start benchmark times whole starts
// of the real program this way.
class QuitWhenPainted : public QObject
{
public:
    explicit QuitWhenPainted(gui::MainWindow& window)
        : QObject(&window)
        , m_window(window)
    {
        window.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == &m_window && event->type() == QEvent::Paint) {
            m_window.removeEventFilter(this);
            // After the paint, so that it is flushed before the quit.
            QTimer::singleShot(0, &m_window, [this] {
                qCInfo(lc_main, "%s",
                       qUtf8Printable(QStringLiteral("描画後に終了します (--quit-when-shown)")));
                m_window.quit_app();
            });
        }
        return false;
    }

private:
    gui::MainWindow& m_window;
};

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(shell::APP_NAME);
    QApplication::setOrganizationName(QStringLiteral("TsugumiPost"));
    // Ties the window to its installed launcher entry, so that the desktop shows that entry's icon and name.
    QApplication::setDesktopFileName(QStringLiteral("jp.tsugumipost.TsugumiPost"));
    // The program lives on after its window closes; only an explicit quit ends it.
    QApplication::setQuitOnLastWindowClosed(false);
    // First: even the box that says start-up failed has Japanese buttons.
    const bool translated = gui::install_qt_translation(app);

    // Before the log opens: a refused second start writes nothing and touches no file. The server listens
    // from here on, before the database opens or upgrades and before the first-run wizard, so that a start
    // made meanwhile hands over instead of running a second instance on the same files. Two starts at the
    // same moment both find no one; the one that loses the port then finds the winner.
    if (shell::try_activate_existing())
        return 0;
    RaiseFront raise_front;
    const std::unique_ptr<QTcpServer> server(shell::start_local_server([&raise_front] {
        if (raise_front)
            raise_front();
    }));
    if (!server->isListening() && shell::try_activate_existing())
        return 0;

    try {
        shell::setup_logging();
    } catch (const std::exception& e) {
        return fail_start(e);
    }
    qCInfo(lc_main, "%s", qUtf8Printable(QStringLiteral("ツグミポスト 起動")));
    if (!translated)
        qCWarning(
            lc_main, "%s",
            qUtf8Printable(QStringLiteral("Qt の日本語訳が見つかりません: 標準ボタンは英語で表示されます")));

    try {
        initialize_db_with_progress(raise_front);
    } catch (const std::exception& e) {
        qCCritical(
            lc_main, "%s",
            qUtf8Printable(
                QStringLiteral("データベースを初期化できません: %1").arg(QString::fromUtf8(e.what()))));
        return fail_start(e);
    }

    const bool quit_when_shown = QApplication::arguments().contains(QStringLiteral("--quit-when-shown"));
    apply_look();
    check_db_size(!quit_when_shown);
    run_setup_wizard_when_no_account(raise_front);

    int code = 0;
    {
        gui::MainWindow window;
        const RaiseTarget target(raise_front, [&window] {
            log_raise(QStringLiteral("メインウィンドウ"));
            window.show_and_raise();
        });
        if (quit_when_shown)
            new QuitWhenPainted(window);
        window.show_at_startup(QApplication::arguments().contains(QStringLiteral("--hidden")));
        qCInfo(lc_main, "%s", qUtf8Printable(QStringLiteral("メインウィンドウ表示完了")));
        gui::check_for_update_async(&window, true);
        code = QApplication::exec();
    } // the window waits here for a fetch that is still stopping, while the log is still open
    shell::stop_logging();
    return code;
}
