#pragma once

#include "gui/page.h"

#include <QHash>
#include <QMainWindow>
#include <optional>

class QCloseEvent;
class QLabel;
class QHideEvent;
class QStackedWidget;

namespace gui {
class AccountsPage;
class AppState;
class AppearancePage;
class FetchBar;
class FetchController;
class FolderSidebar;
class MailPage;
class MainMenuBar;
class PendingPage;
class RulesPage;
class TrayIcon;
class UndoOffer;

// The program's one top-level window, as a frame: it builds and owns the parts (menu bar, fetch bar,
// sidebar, the page stack with the mail page and the management pages, status bar, tray), wires them to
// one application state, switches pages, and handles closing, quitting, showing and raising. The parts
// refresh themselves from the state's signals. GUI thread only.
class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    // The settings-table key of the saved size and position (QWidget::saveGeometry, base64).
    static inline const QString GEOMETRY_KEY = QStringLiteral("window_geometry");

    MainWindow();
    ~MainWindow() override;

    // Start-up's showing of the window: a start with --hidden (the automatic start) leaves the window
    // in the tray when the tray icon exists, and shows it otherwise, so that it never becomes unreachable.
    void show_at_startup(bool hidden);
    bool has_tray_icon() const;

    AppState* app_state() const { return m_state; }
    FolderSidebar* sidebar() const { return m_sidebar; }
    MailPage* mail_page() const { return m_mail_page; }
    FetchBar* fetch_bar() const { return m_fetch_bar; }
    FetchController* fetch_controller() const { return m_fetch_controller; }
    TrayIcon* tray() const { return m_tray; }
    // The unread-and-total summary, a permanent part of the status bar: the bar's temporary messages (the
    // fetch's, a menu entry's status tip) show beside it and never replace it.
    QLabel* status_summary() const { return m_status_summary; }
    // The status bar's offer to take back the last permit or dismissal of the pending page.
    UndoOffer* undo_offer() const { return m_undo_offer; }
    // The stack of pages the sidebar and the menus switch between, and each page in it.
    QStackedWidget* page_stack() const { return m_stack; }
    QWidget* page(Page page) const { return m_pages.value(page); }
    PendingPage* pending_page() const { return m_pending_page; }
    RulesPage* rules_page() const { return m_rules_page; }
    AccountsPage* accounts_page() const { return m_accounts_page; }
    AppearancePage* appearance_page() const { return m_appearance_page; }

public Q_SLOTS:
    // Brings the window to the front (a second start, a toast click).
    void show_and_raise();
    void toggle_window();
    void show_page(Page page);
    // Ends the program: stops the timers and a running fetch and leaves the event loop.
    void quit_app();

protected:
    // Goes to the tray when the close-to-tray setting is on and the tray icon exists, else quits.
    void closeEvent(QCloseEvent* event) override;
    // Saves the size and position whenever the program hides the window (to the tray, or closing).
    void hideEvent(QHideEvent* event) override;

private:
    void build_page_stack();
    void connect_parts();
    // Ctrl+F (the search box), F5 (a fetch of every account) and the keyboard's way to the context menus
    // of the folder tree, the mail list and the pending rows (Shift+F10, the Menu key).
    void add_shortcuts();
    // Shows the mail page with its search box focused and its text selected, to be typed over.
    void focus_search();
    void open_rules_page(std::optional<qint64> folder_id);
    // Runs the search dialog modally; the views follow the state signals that it emits.
    void open_search(const QString& initial_text, std::optional<qint64> parent_folder_id);
    // Runs the contact import dialog modally; it emits the state's signals after its writes.
    void open_mailer_import();
    // The unread-and-total summary in the status bar.
    void update_status();
    // The window's size and position in the settings table, so that it comes back as it was after the
    // tray and after a restart. A store failure is only logged.
    void save_geometry();
    void restore_saved_geometry();
    // Shows the window at its saved place when it was hidden.
    void show_restored();

    AppState* m_state = nullptr;
    MainMenuBar* m_menu_bar = nullptr;
    FetchController* m_fetch_controller = nullptr;
    FetchBar* m_fetch_bar = nullptr;
    FolderSidebar* m_sidebar = nullptr;
    MailPage* m_mail_page = nullptr;
    TrayIcon* m_tray = nullptr;
    QStackedWidget* m_stack = nullptr;
    QLabel* m_status_summary = nullptr;
    UndoOffer* m_undo_offer = nullptr;
    QHash<Page, QWidget*> m_pages;
    PendingPage* m_pending_page = nullptr;
    RulesPage* m_rules_page = nullptr;
    AccountsPage* m_accounts_page = nullptr;
    AppearancePage* m_appearance_page = nullptr;
    bool m_quitting = false;
};

} // namespace gui
