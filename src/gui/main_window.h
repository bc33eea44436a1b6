#pragma once

#include "gui/mail_content.h"
#include "store/mails.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMainWindow>
#include <QPointer>
#include <QSystemTrayIcon>
#include <optional>
#include <vector>

class BodyView;
class FolderTreeWidget;
class MailHeaderWidget;
class MailListItem;
class MailListWidget;
class PagePlaceholder;
class QAction;
class QCloseEvent;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QMenu;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QToolButton;
class QTimer;
class QTreeWidgetItem;
class QWidget;
struct MainWindowProbe;

namespace fetch {
class FetchThread;
}

// The program's one top-level window: folder sidebar, page stack with the mail page (list and reading
// pane) and the management pages, fetch control, status bar and tray. GUI thread only. Every slot that
// calls the core catches at its edge, logs an ERROR line and shows a critical box; nothing leaves a slot.
//
// The class is split over several files: main_window.cpp (frame and pages), main_window_sidebar.cpp,
// main_window_mail_list.cpp, main_window_reading_pane.cpp, main_window_fetch.cpp (toolbar, progress panel,
// the fetch and its outcome), main_window_status.cpp (timers, countdown, status pill, status bar),
// main_window_tray.cpp (tray, closing, quitting) and main_window_menus.cpp.
class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    MainWindow();
    // Asks a running fetch worker to stop and waits for it up to QUIT_WAIT_MS; a worker still running
    // after that is left to end on its own rather than destroyed while it runs.
    ~MainWindow() override;

    static constexpr int QUIT_WAIT_MS = 10000;

    // Start-up's showing of the window: a start with --hidden (the automatic start) leaves the window
    // in the tray when the tray icon exists, and shows it otherwise, so that it never becomes unreachable.
    void show_at_startup(bool hidden);
    bool has_tray_icon() const { return m_tray_icon != nullptr; }

public Q_SLOTS:
    // Brings the window to the front (a second start, a toast click).
    void _show_and_raise();

    void _show_page(const QString& key);
    void _update_pending_badge();
    void _on_pending_changed();
    void _on_accounts_changed();

    void _refresh_folder_tree();
    void _refresh_mail_list();
    void _refresh_year_combo();
    // The unread-and-total summary in the status bar.
    void _update_status();
    void _print_mail();

    // Fetch control (main_window_fetch.cpp). account_ids: the accounts to fetch, or nullopt for all.
    // timed: started by the fetch timer, which shows none of its notices while one from an earlier
    // fetch is still open.
    void _fetch_mails(const std::optional<QList<qint64>>& account_ids, bool timed = false);
    void _stop_fetch();
    void _rebuild_fetch_menu();
    void _reroute_mails();

    // Status (main_window_status.cpp).
    void _update_next_fetch_label();
    void _refresh_status_pill();

    // Tray and quitting (main_window_tray.cpp).
    void _toggle_window();
    void _on_tray_activated(QSystemTrayIcon::ActivationReason reason);
    void _quit_app();

protected:
    // Goes to the tray when "close_to_tray" is on and the tray icon exists, else quits.
    void closeEvent(QCloseEvent* event) override;

private:
    friend struct MainWindowProbe; // tests reach the widgets through it

    // Frame.
    void _build_ui();
    QWidget* _build_sidebar();
    void _build_page_stack();
    QWidget* _page(const QString& key) const { return m_pages.value(key); }

    // Menu bar (main_window_menus.cpp).
    void _build_menu_bar();
    // Runs the notification settings dialog modally; nothing in the window is refreshed afterwards.
    void _open_notification();

    // Fetch control, status and tray (main_window_fetch.cpp).
    void _build_toolbar();
    QFrame* _build_fetch_panel();
    void _setup_tray(int retry = 0);
    void _setup_timer();
    // Restarts the repeating fetch timer with the smallest check interval and plans the next fetch.
    void _restart_fetch_timer();
    QWidget* _build_fetch_row(QLabel*& label, QProgressBar*& bar, QLabel*& counter);
    bool _fetch_preconditions_met(int serial, bool timed);
    void _reset_fetch_panel();
    void _start_fetch_worker(const std::optional<QList<qint64>>& account_ids);
    // Shows an information box of the fetch control unless a timed fetch meets a box of an earlier fetch
    // still open; false when it was left out.
    bool _show_fetch_notice(int serial, bool timed, const QString& title, const QString& text);
    bool _fetch_box_allowed(int serial, bool timed) const;
    void _announce_new_mail();
    void _record_fetch_outcome(int count);

    // Fetch worker handlers.
    void _on_fetch_progress(const QString& account_email, int current, int total);
    void _on_fetch_error(const QString& account_email, const QString& error_msg);
    void _on_fetch_done(int count);
    void _on_fetch_finished();
    void _show_fetch_error_dialog(const QString& account_email, const QString& error_msg);

    // Sidebar (main_window_sidebar.cpp).
    QTreeWidgetItem* _add_account_row(const QString& email, qint64 account_id, const QString& color);
    QTreeWidgetItem* _make_counted_row(const QString& text, const QString& kind, const QVariant& id,
                                       int unread, int total, const QString& accent);
    void _build_folder_rows(const QString& accent, const QString& muted_grey);
    void _restore_tree_selection();
    void _on_folder_selected(QTreeWidgetItem* current, QTreeWidgetItem* previous);
    void _on_folder_context_menu(const QPoint& pos);
    // Fills the context menu for a row (null: no row); false when no menu opens for it.
    bool _fill_folder_context_menu(QMenu& menu, QTreeWidgetItem* item);
    void _quick_add_root_folder();
    void _quick_add_subfolder(qint64 parent_id);
    void _quick_rename_folder(qint64 folder_id, const QString& current_name);
    void _quick_delete_folder(qint64 folder_id, const QString& folder_name);
    void _open_folder_rules(qint64 folder_id);
    void _mark_folder_read(store::FolderSelector folder_id);

    // Mail list (main_window_mail_list.cpp).
    QWidget* _build_mail_page();
    QWidget* _build_list_column();
    std::pair<QString, QString> _get_date_range() const;
    void _on_year_changed(int index);
    void _clear_date_filter();
    void _on_mail_list_context_menu(const QPoint& pos);
    QHash<QAction*, std::optional<qint64>> _build_move_to_submenu(QMenu* parent_menu);
    void _move_mails_to_folder(const QList<qint64>& mail_ids, std::optional<qint64> folder_id);
    void _on_mail_dropped(const QList<qint64>& mail_ids, std::optional<qint64> folder_id);
    void _delete_mail(qint64 mail_id);
    void _create_folder_from_uncat_mail(const store::MailRow& mail);
    // Opens the search dialog; the views are refreshed when it closes.
    void _open_search_dialog(const QString& initial_text = QString(),
                             std::optional<qint64> preset_parent_id = std::nullopt);

    // Reading pane (main_window_reading_pane.cpp).
    QWidget* _build_reading_pane();
    void _on_mail_selected(QListWidgetItem* current, QListWidgetItem* previous);
    void _show_mail(const store::MailRow& mail);
    void _show_attachments(const store::MailRow& mail);
    void _toggle_html_view();
    void _show_empty();
    void _open_rules_for_current_mail();
    void _open_reply(const QString& to_address, const QString& subject);
    void _save_attachment();

    // Pages and navigation.
    QStackedWidget* m_stack = nullptr;
    QHash<QString, QWidget*> m_pages;
    QHash<QString, QPushButton*> m_nav_buttons;
    PagePlaceholder* m_pending_page = nullptr;
    PagePlaceholder* m_rules_page = nullptr;
    PagePlaceholder* m_accounts_page = nullptr;
    PagePlaceholder* m_appearance_page = nullptr;

    // Sidebar.
    QPushButton* m_pending_button = nullptr;
    FolderTreeWidget* m_folder_tree = nullptr;
    QString m_selected_tree_type;
    QVariant m_selected_folder_id; // null, an account id, a folder id or FOLDER_NONE

    // Mail list.
    QLineEdit* m_search_edit = nullptr;
    QComboBox* m_year_combo = nullptr;
    QComboBox* m_month_combo = nullptr;
    MailListWidget* m_mail_list = nullptr;

    // Reading pane.
    MailHeaderWidget* m_mail_header = nullptr;
    QFrame* m_banner = nullptr;
    QLabel* m_banner_label = nullptr;
    QLabel* m_empty_hint = nullptr;
    QWidget* m_body_toolbar = nullptr;
    QPushButton* m_html_toggle = nullptr;
    BodyView* m_body_view = nullptr;
    QWidget* m_attachments_panel = nullptr;
    QListWidget* m_attachment_list = nullptr;
    std::optional<qint64> m_current_mail_id;
    std::vector<gui::ShownAttachment> m_current_attachments;
    std::optional<QString> m_current_html;
    bool m_html_mode = false;

    // Fetch control, status and tray.
    QToolButton* m_fetch_button = nullptr;
    QMenu* m_fetch_menu = nullptr;
    QAction* m_reroute_action = nullptr;
    QLabel* m_next_fetch_label = nullptr;
    QLabel* m_status_pill = nullptr;
    QFrame* m_fetch_panel = nullptr;
    QLabel* m_fetch_account_label = nullptr;
    QProgressBar* m_fetch_account_bar = nullptr;
    QLabel* m_fetch_counter_label = nullptr;
    QPushButton* m_stop_button = nullptr;
    QLabel* m_fetch_mail_label = nullptr;
    QProgressBar* m_fetch_mail_bar = nullptr;
    QLabel* m_fetch_mail_counter = nullptr;
    QPointer<fetch::FetchThread> m_fetch_thread;
    // Set when a worker starts and cleared by that worker's finish: decides whether a fetch may start,
    // so that no second worker begins before the first one's last signals have been handled.
    bool m_fetch_running = false;
    bool m_fetch_timed = false;
    int m_fetch_serial = 0;        // numbers every fetch attempt, the refused ones included
    QList<int> m_open_fetch_boxes; // serials of the fetches whose notice or error box is open
    bool m_quitting = false;
    std::optional<QDateTime> m_next_fetch_at;
    QTimer* m_fetch_timer = nullptr;
    QTimer* m_status_timer = nullptr;
    bool m_fetch_had_error = false;
    int m_pre_fetch_non_muted_unread = 0;
    QPointer<QWidget> m_toast; // the last new-mail toast; it owns itself
    QSystemTrayIcon* m_tray_icon = nullptr;
    QMenu* m_tray_menu = nullptr;
};
