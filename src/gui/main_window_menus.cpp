// The main window's menu bar. The entries whose targets exist already (the pages, the notification
// settings, printing) work; the file operations, the log viewer, automatic start, the update check and the
// about box are still to come and stand in their places as disabled entries, so that the user sees where
// they will be.
#include "gui/dialogs/notification_dialog.h"
#include "gui/main_window.h"
#include "gui/qaction_helper.h"
#include "gui/ui_prompts.h"

#include <QMenuBar>

namespace {

void _add_later(QMenu* menu, const QString& label)
{
    menu->addAction(label)->setEnabled(false);
}

void _add_later(QMenu* menu, const QStringList& labels)
{
    for (const QString& label : labels) {
        if (label.isEmpty())
            menu->addSeparator();
        else
            _add_later(menu, label);
    }
}

} // namespace

void MainWindow::_build_menu_bar()
{
    auto* bar = new QMenuBar(this);
    setMenuBar(bar);

    QMenu* settings = bar->addMenu(QStringLiteral("設定"));
    QAction_(QStringLiteral("アカウント管理"), this, settings,
             [this] { _show_page(QStringLiteral("accounts")); });
    settings->addSeparator();
    QAction_(QStringLiteral("外観の設定..."), this, settings,
             [this] { _show_page(QStringLiteral("appearance")); });
    QAction_(QStringLiteral("通知の設定..."), this, settings, &MainWindow::_open_notification);
    settings->addSeparator();
    _add_later(settings->addMenu(QStringLiteral("エクスポート")),
               {QStringLiteral("一括エクスポート..."), QString(), QStringLiteral("フォルダ設定のみ..."),
                QStringLiteral("ホワイトリスト設定のみ..."), QStringLiteral("メール設定のみ...")});
    _add_later(settings->addMenu(QStringLiteral("インポート")),
               {QStringLiteral("一括インポート..."), QString(), QStringLiteral("フォルダ設定のみ..."),
                QStringLiteral("ホワイトリスト設定のみ..."), QStringLiteral("メール設定のみ..."), QString(),
                QStringLiteral("メーラーの連絡先をインポート...")});
    settings->addSeparator();
    QAction* autostart = settings->addAction(QStringLiteral("Windows起動時に自動起動"));
    autostart->setCheckable(true);
    autostart->setEnabled(false);

    QAction_(QStringLiteral("フォルダ管理"), this, bar->addMenu(QStringLiteral("フォルダ")),
             [this] { _show_page(QStringLiteral("rules")); });
    QAction_(QStringLiteral("ホワイトリスト管理"), this, bar->addMenu(QStringLiteral("ホワイトリスト")),
             [this] { _show_page(QStringLiteral("rules")); });

    QMenu* log = bar->addMenu(QStringLiteral("ログ"));
    _add_later(log, {QStringLiteral("受信ログをCSVに出力"), QStringLiteral("アプリログを表示")});
    QAction_(QStringLiteral("印刷 / PDF保存"), this, log, &MainWindow::_print_mail);

    _add_later(bar->addMenu(QStringLiteral("ヘルプ")),
               {QStringLiteral("アップデート確認"), QString(), QStringLiteral("このアプリについて")});
}

void MainWindow::_open_notification()
{
    NotificationDialog dialog(this);
    gui::run_dialog(dialog);
}
