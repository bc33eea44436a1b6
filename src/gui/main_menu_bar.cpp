/*
 * Builds the menu bar once, in the constructor, and connects each entry to one of two kinds of
 * action. Entries that concern the main window, such as changing the page, printing or importing
 * contacts from a mailer, only emit a signal; the others open their dialog or start their task
 * directly with this widget as the parent. The application state is kept solely for the settings
 * import.
 */
#include "gui/main_menu_bar.h"

#include "gui/common/add_action.h"
#include "gui/common/ui_prompts.h"
#include "gui/dialogs/notification_dialog.h"
#include "gui/menus/about_box.h"
#include "gui/menus/autostart_entry.h"
#include "gui/menus/log_viewer.h"
#include "gui/menus/receive_log_export.h"
#include "gui/menus/settings_transfer.h"
#include "gui/menus/update_check.h"

#include <utility>

namespace gui {

MainMenuBar::MainMenuBar(AppState& state, QWidget* parent)
    : QMenuBar(parent)
    , m_state(state)
{
    // Makes a handler for a given page. The inner lambda holds its own copy of the page, since it
    // runs long after the constructor has returned.
    const auto show = [this](Page page) { return [this, page] { Q_EMIT page_requested(page); }; };
    QMenu* settings = addMenu(QStringLiteral("設定"));
    add_action(QStringLiteral("アカウント管理"), this, settings, show(Page::Accounts));
    settings->addSeparator();
    add_action(QStringLiteral("外観の設定..."), this, settings, show(Page::Appearance));
    add_action(QStringLiteral("通知の設定..."), this, settings, &MainMenuBar::open_notification_settings);
    settings->addSeparator();
    // Menu entries appear in the order they are added, so this call has to stay between the two
    // separators for the export and import submenus to form a group of their own.
    build_transfer_menus(settings);
    settings->addSeparator();
    add_autostart_entry(settings, this);

    // This entry and the whitelist one lead to the same page, Page::Rules.
    add_action(QStringLiteral("フォルダ管理"), this, addMenu(QStringLiteral("フォルダ")), show(Page::Rules));
    add_action(QStringLiteral("ホワイトリスト管理"), this, addMenu(QStringLiteral("ホワイトリスト")),
               show(Page::Rules));

    QMenu* log = addMenu(QStringLiteral("ログ"));
    add_action(QStringLiteral("受信ログをCSVに出力"), this, log, [this] { export_receive_log(this); });
    add_action(QStringLiteral("アプリログを表示"), this, log, [this] { show_app_log(this); });
    add_action(QStringLiteral("印刷 / PDF保存"), this, log, [this] { Q_EMIT print_requested(); });

    QMenu* help = addMenu(QStringLiteral("ヘルプ"));
    add_update_check_entry(help, this);
    help->addSeparator();
    add_action(QStringLiteral("このアプリについて"), this, help, [this] { show_about(this); });
    // Qt's own button that shows the menus a narrow window cannot fit.
    if (auto* more = findChild<QWidget*>(QStringLiteral("qt_menubar_ext_button")))
        more->setAccessibleName(QStringLiteral("その他のメニュー"));
}

// Fills both submenus from one table, so that export and import offer the same scopes in the same
// order. The entry for everything at once stands above the separator, and the import menu alone
// ends with the contacts import.
void MainMenuBar::build_transfer_menus(QMenu* settings)
{
    const std::pair<QString, TransferScope> scopes[] = {
        {QStringLiteral("フォルダ設定のみ..."), TransferScope::Folders},
        {QStringLiteral("ホワイトリスト設定のみ..."), TransferScope::Whitelist},
        {QStringLiteral("メール設定のみ..."), TransferScope::Accounts},
        {QStringLiteral("外観・通知設定のみ..."), TransferScope::Appearance}};
    QMenu* exports = settings->addMenu(QStringLiteral("エクスポート"));
    QMenu* imports = settings->addMenu(QStringLiteral("インポート"));
    // Returns a handler that holds the scope by value. The table is local to this function and
    // gone by the time an entry is clicked, so a reference into it would dangle.
    const auto export_scope = [this](TransferScope scope) {
        return [this, scope] { export_settings_file(this, scope); };
    };
    const auto import_scope = [this](TransferScope scope) {
        // Unlike the export, the import also receives the application state.
        return [this, scope] { import_settings_file(this, m_state, scope); };
    };
    add_action(QStringLiteral("一括エクスポート..."), this, exports, export_scope(TransferScope::All));
    add_action(QStringLiteral("一括インポート..."), this, imports, import_scope(TransferScope::All));
    exports->addSeparator();
    imports->addSeparator();
    for (const auto& [label, scope] : scopes) {
        add_action(label, this, exports, export_scope(scope));
        add_action(label, this, imports, import_scope(scope));
    }
    imports->addSeparator();
    add_action(QStringLiteral("メーラーの連絡先をインポート..."), this, imports,
               [this] { Q_EMIT mailer_import_requested(); });
}

void MainMenuBar::open_notification_settings()
{
    // Built anew on each opening and destroyed on return, so no input from an earlier opening is
    // carried over in the dialog object.
    NotificationDialog dialog(this);
    run_dialog(dialog);
}

} // namespace gui
