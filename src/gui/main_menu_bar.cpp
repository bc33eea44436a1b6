#include "gui/main_menu_bar.h"

#include "gui/add_action.h"
#include "gui/dialogs/notification_dialog.h"
#include "gui/menus/later_entries.h"
#include "gui/menus/update_check.h"
#include "gui/ui_prompts.h"

namespace gui {

MainMenuBar::MainMenuBar(QWidget* parent)
    : QMenuBar(parent)
{
    const auto show = [this](Page page) { return [this, page] { Q_EMIT page_requested(page); }; };
    QMenu* settings = addMenu(QStringLiteral("設定"));
    add_action(QStringLiteral("アカウント管理"), this, settings, show(Page::Accounts));
    settings->addSeparator();
    add_action(QStringLiteral("外観の設定..."), this, settings, show(Page::Appearance));
    add_action(QStringLiteral("通知の設定..."), this, settings, &MainMenuBar::open_notification_settings);
    settings->addSeparator();
    add_later_entries(settings->addMenu(QStringLiteral("エクスポート")),
                      {QStringLiteral("一括エクスポート..."), QString(),
                       QStringLiteral("フォルダ設定のみ..."), QStringLiteral("ホワイトリスト設定のみ..."),
                       QStringLiteral("メール設定のみ...")});
    add_later_entries(settings->addMenu(QStringLiteral("インポート")),
                      {QStringLiteral("一括インポート..."), QString(), QStringLiteral("フォルダ設定のみ..."),
                       QStringLiteral("ホワイトリスト設定のみ..."), QStringLiteral("メール設定のみ..."),
                       QString(), QStringLiteral("メーラーの連絡先をインポート...")});
    settings->addSeparator();
    QAction* autostart = settings->addAction(QStringLiteral("Windows起動時に自動起動"));
    autostart->setCheckable(true);
    autostart->setEnabled(false);

    add_action(QStringLiteral("フォルダ管理"), this, addMenu(QStringLiteral("フォルダ")), show(Page::Rules));
    add_action(QStringLiteral("ホワイトリスト管理"), this, addMenu(QStringLiteral("ホワイトリスト")),
               show(Page::Rules));

    QMenu* log = addMenu(QStringLiteral("ログ"));
    add_later_entries(log, {QStringLiteral("受信ログをCSVに出力"), QStringLiteral("アプリログを表示")});
    add_action(QStringLiteral("印刷 / PDF保存"), this, log, [this] { Q_EMIT print_requested(); });

    QMenu* help = addMenu(QStringLiteral("ヘルプ"));
    add_update_check_entry(help, this);
    add_later_entries(help, {QString(), QStringLiteral("このアプリについて")});
    // Qt's own button that shows the menus a narrow window cannot fit.
    if (auto* more = findChild<QWidget*>(QStringLiteral("qt_menubar_ext_button")))
        more->setAccessibleName(QStringLiteral("その他のメニュー"));
}

void MainMenuBar::open_notification_settings()
{
    NotificationDialog dialog(this);
    run_dialog(dialog);
}

} // namespace gui
