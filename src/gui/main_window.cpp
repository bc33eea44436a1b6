#include "gui/main_window.h"

#include "gui/actions/settings_actions.h"
#include "gui/app_state.h"
#include "gui/common/icons.h"
#include "gui/common/keyboard_menu.h"
#include "gui/common/ui_prompts.h"
#include "gui/common/undo_offer.h"
#include "gui/dialogs/mailer_import_dialog.h"
#include "gui/dialogs/search_dialog.h"
#include "gui/fetch/fetch_bar.h"
#include "gui/fetch/fetch_controller.h"
#include "gui/mail/mail_list_column.h"
#include "gui/mail/mail_list_view.h"
#include "gui/mail/mail_page.h"
#include "gui/mail/reading_pane.h"
#include "gui/main_menu_bar.h"
#include "gui/pages/accounts_page.h"
#include "gui/pages/appearance_page.h"
#include "gui/pages/pending_page.h"
#include "gui/pages/pending_row_menu.h"
#include "gui/pages/rules_page.h"
#include "gui/sidebar/folder_sidebar.h"
#include "gui/sidebar/folder_tree_widget.h"
#include "gui/tray/tray_icon.h"
#include "log/log_categories.h"
#include "shell/app_name.h"
#include "shell/appearance.h"
#include "store/mails.h"
#include "store/schema.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QShortcut>
#include <QStackedWidget>
#include <QStatusBar>

namespace gui {

MainWindow::MainWindow()
{
    try {
        store::initialize_db(); // start-up ran it already; running it again is harmless
    } catch (const std::exception& e) {
        show_error(nullptr, e);
    }
    setWindowTitle(shell::APP_NAME);
    setMinimumSize(1100, 660);
    setWindowIcon(make_app_icon());

    m_state = new AppState(this);
    m_menu_bar = new MainMenuBar(*m_state, this);
    setMenuBar(m_menu_bar);
    setStatusBar(new QStatusBar(this));
    // A line between the passing message and the summary: a message cut short by a narrow window must
    // not read as the start of the summary's sentence.
    auto* separator = new QFrame(statusBar());
    separator->setFrameShape(QFrame::VLine);
    separator->setFrameShadow(QFrame::Plain);
    statusBar()->addPermanentWidget(separator);
    m_status_summary = new QLabel(statusBar());
    m_status_summary->setObjectName(QStringLiteral("statusSummary"));
    m_status_summary->setTextFormat(Qt::PlainText);
    statusBar()->addPermanentWidget(m_status_summary);
    // Permanent, left of the summary: a passing message (the fetch's) must not hide the offer.
    m_undo_offer = new UndoOffer(statusBar());
    statusBar()->insertPermanentWidget(0, m_undo_offer);
    m_fetch_controller = new FetchController(*m_state, this);
    m_fetch_bar = new FetchBar(*m_state, *m_fetch_controller, statusBar(), this);
    addToolBar(m_fetch_bar);
    m_sidebar = new FolderSidebar(*m_state, this);
    build_page_stack();

    auto* content = new QHBoxLayout;
    content->setContentsMargins(0, 0, 0, 0);
    content->setSpacing(0);
    content->addWidget(m_sidebar);
    content->addWidget(m_stack, 1);
    auto* central = new QWidget(this);
    central->setLayout(content);
    setCentralWidget(central);

    // The fetch's progress lives in the status bar, which keeps its room while it is hidden: the panes
    // never move at the start or the end of a fetch.
    statusBar()->addPermanentWidget(m_fetch_bar->progress_panel());

    m_tray = new TrayIcon(this);
    connect_parts();
    add_shortcuts();
    m_tray->set_up();
    update_status();
    restore_saved_geometry();
}

// The controller waits for a running worker when it is destroyed with the window.
MainWindow::~MainWindow() = default;

void MainWindow::build_page_stack()
{
    m_stack = new QStackedWidget(this);
    m_mail_page = new MailPage(*m_state, m_stack);
    m_pending_page = new PendingPage(*m_state, m_stack);
    m_rules_page = new RulesPage(*m_state, m_stack);
    m_accounts_page = new AccountsPage(*m_state, m_stack);
    m_appearance_page = new AppearancePage(*m_state, m_stack);
    const std::pair<Page, QWidget*> pages[] = {{Page::Mail, m_mail_page},
                                               {Page::Pending, m_pending_page},
                                               {Page::Rules, m_rules_page},
                                               {Page::Accounts, m_accounts_page},
                                               {Page::Appearance, m_appearance_page}};
    for (const auto& [page, widget] : pages) {
        m_stack->addWidget(widget);
        m_pages.insert(page, widget);
    }
}

void MainWindow::connect_parts()
{
    connect(m_menu_bar, &MainMenuBar::page_requested, this, &MainWindow::show_page);
    connect(m_menu_bar, &MainMenuBar::print_requested, m_mail_page->reading_pane(), &ReadingPane::print_mail);
    connect(m_menu_bar, &MainMenuBar::mailer_import_requested, this, &MainWindow::open_mailer_import);
    connect(m_sidebar, &FolderSidebar::page_requested, this, &MainWindow::show_page);
    connect(m_sidebar, &FolderSidebar::folder_rules_requested, this,
            [this](qint64 folder_id) { open_rules_page(folder_id); });
    connect(m_sidebar, &FolderSidebar::search_requested, this, &MainWindow::open_search);
    connect(m_mail_page->list_column(), &MailListColumn::search_requested, this, &MainWindow::open_search);
    connect(m_mail_page->reading_pane(), &ReadingPane::rules_requested, this, &MainWindow::open_rules_page);

    connect(m_pending_page, &PendingPage::pending_refreshed, m_sidebar, &FolderSidebar::update_pending_badge);
    connect(m_pending_page, &PendingPage::fetch_requested, m_fetch_controller,
            [this] { m_fetch_controller->fetch(std::nullopt); });
    connect(m_pending_page, &PendingPage::undo_offered, m_undo_offer, &UndoOffer::offer);
    connect(m_accounts_page, &AccountsPage::accounts_changed, m_state, &AppState::accounts_changed);

    // Muting a folder and deleting an account change the counts too.
    for (auto changed : {&AppState::mail_changed, &AppState::unread_changed, &AppState::folders_changed,
                         &AppState::accounts_changed})
        connect(m_state, changed, this, &MainWindow::update_status);
    connect(m_fetch_controller, &FetchController::finished, this, &MainWindow::update_status);
    connect(m_fetch_controller, &FetchController::fetched, this, [this] {
        try {
            m_accounts_page->refresh();
        } catch (const std::exception& e) {
            qCCritical(lc_main_window).noquote() << error_text(e);
        }
    });
    connect(m_fetch_controller, &FetchController::new_mail, m_tray, &TrayIcon::announce_new_mail);

    connect(m_tray, &TrayIcon::toggle_requested, this, &MainWindow::toggle_window);
    connect(m_tray, &TrayIcon::fetch_requested, m_fetch_controller,
            [this] { m_fetch_controller->fetch(std::nullopt); });
    connect(m_tray, &TrayIcon::quit_requested, this, &MainWindow::quit_app);
    connect(m_tray, &TrayIcon::raise_requested, this, &MainWindow::show_and_raise);
}

void MainWindow::add_shortcuts()
{
    auto* search = new QShortcut(QKeySequence::Find, this);
    connect(search, &QShortcut::activated, this, &MainWindow::focus_search);
    // The same fetch as the toolbar's button: every account, and nothing while a fetch runs.
    auto* fetch = new QShortcut(QKeySequence(Qt::Key_F5), this);
    connect(fetch, &QShortcut::activated, m_fetch_controller,
            [this] { m_fetch_controller->fetch(std::nullopt); });
    enable_keyboard_menu(m_sidebar->tree());
    enable_keyboard_menu(m_mail_page->list_column()->list());
    enable_pending_row_menu(m_pending_page);
}

void MainWindow::focus_search()
{
    show_page(Page::Mail);
    QLineEdit* edit = m_mail_page->list_column()->search_edit();
    edit->setFocus(Qt::ShortcutFocusReason);
    edit->selectAll();
}

void MainWindow::show_page(Page page)
{
    try {
        switch (page) {
        case Page::Pending:
            m_pending_page->refresh();
            break;
        case Page::Rules:
            m_rules_page->refresh();
            break;
        case Page::Accounts:
            m_accounts_page->refresh();
            break;
        case Page::Mail:
        case Page::Appearance:
            break;
        }
    } catch (const std::exception& e) {
        show_error(this, e);
    }
    m_stack->setCurrentWidget(m_pages.value(page));
    m_sidebar->set_current_page(page);
}

void MainWindow::open_rules_page(std::optional<qint64> folder_id)
{
    show_page(Page::Rules);
    if (!folder_id)
        return;
    try {
        m_rules_page->select_folder(*folder_id);
    } catch (const std::exception& e) {
        show_error(this, e);
    }
}

void MainWindow::open_search(const QString& initial_text, std::optional<qint64> parent_folder_id)
{
    // The dialog emits the state's signals after its own writes; the views follow them.
    SearchDialog dialog(*m_state, initial_text, parent_folder_id, this);
    run_dialog(dialog);
}

void MainWindow::open_mailer_import()
{
    MailerImportDialog dialog(*m_state, this);
    run_dialog(dialog);
}

void MainWindow::update_status()
{
    try {
        const int unread = store::get_unread_count(store::FOLDER_ALL, true);
        const int total = store::get_mail_count(store::FOLDER_ALL);
        m_status_summary->setText(QStringLiteral("未読 %1 件 / 全 %2 件").arg(unread).arg(total));
        m_tray->show_unread_count(unread);
    } catch (const std::exception& e) {
        qCCritical(lc_main_window).noquote() << error_text(e);
    }
    m_fetch_bar->update_next_fetch();
}

bool MainWindow::has_tray_icon() const
{
    return m_tray->icon() != nullptr;
}

// The wish to start hidden is honoured only with a tray icon; without one the user would have
// nothing to click to bring the window up.
void MainWindow::show_at_startup(bool hidden)
{
    if (hidden && has_tray_icon())
        return;
    show();
}

void MainWindow::save_geometry()
{
    try {
        gui::save_window_geometry(GEOMETRY_KEY, saveGeometry());
    } catch (const std::exception& e) {
        // While hiding or quitting nobody waits for a box: the failure is only logged.
        const QuietErrors quiet;
        show_error(this, e);
    }
}

void MainWindow::restore_saved_geometry()
{
    try {
        const std::optional<QString> saved = store::get_setting(GEOMETRY_KEY);
        // An unreadable value leaves the window as it is.
        if (saved)
            restoreGeometry(QByteArray::fromBase64(saved->toLatin1()));
    } catch (const std::exception& e) {
        const QuietErrors quiet;
        show_error(this, e);
    }
}

void MainWindow::hideEvent(QHideEvent* event)
{
    // A spontaneous event comes from the window system, for example on minimizing. Only a hide by
    // the program itself, such as the one into the tray, saves the geometry.
    if (!event->spontaneous())
        save_geometry();
    QMainWindow::hideEvent(event);
}

void MainWindow::show_restored()
{
    // Some window managers place a window anew when it is mapped again: it comes back where it was.
    if (!isVisible())
        restore_saved_geometry();
    show();
}

void MainWindow::toggle_window()
{
    if (isVisible()) {
        hide();
        return;
    }
    show_restored();
    activateWindow();
}

void MainWindow::show_and_raise()
{
    show_restored();
    // A minimized window still counts as visible, so show() alone would leave it minimized.
    showNormal();
    raise();
    activateWindow();
}

void MainWindow::quit_app()
{
    // A hidden window has nothing to add: hideEvent() saved its geometry when it was hidden.
    if (isVisible())
        save_geometry();
    // Set before the shutdown, so that a close event arriving from here on is refused in
    // closeEvent() and does not start a second quit.
    m_quitting = true;
    m_fetch_controller->shut_down();
    // exit(), not quit(): quit() first offers every window a close event, which this window refuses.
    QCoreApplication::exit(0);
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    event->ignore();
    if (m_quitting)
        return;
    if (shell::load_notification_settings().close_to_tray && has_tray_icon()) {
        hide();
        m_tray->announce_background();
        return;
    }
    quit_app();
}

} // namespace gui
