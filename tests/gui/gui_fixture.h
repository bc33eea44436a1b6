#pragma once

#include "gui/body_view.h"
#include "gui/folder_tree_widget.h"
#include "gui/mail_header_widget.h"
#include "gui/mail_list_item.h"
#include "gui/mail_list_widget.h"
#include "gui/main_window.h"
#include "gui/page_placeholder.h"
#include "gui/ui_prompts.h"
#include "store/mails.h"
#include "support/temp_data_dir.h"

#include <QAction>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QList>
#include <QListWidget>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QString>
#include <QStringList>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QUrl>
#include <deque>
#include <memory>
#include <optional>

namespace gui_test {

// Replaces the data directory's config.json with `json`.
void write_config(const QByteArray& json);

// A fresh data directory with an initialised database and a light theme, for one test function.
class DataDir
{
public:
    DataDir();
    QString path() const { return m_dir->path(); }

private:
    std::unique_ptr<test_support::TempDataDir> m_dir;
};

// Answers the window's message boxes, inputs and save dialogs from a script, and records each prompt.
// Questions and inputs without a scripted answer are refused ("no" / cancel).
class Prompts
{
public:
    Prompts();
    ~Prompts();
    Prompts(const Prompts&) = delete;
    Prompts& operator=(const Prompts&) = delete;

    void answer(std::optional<QString> reply) { m_answers.push_back(std::move(reply)); }
    const QList<gui::Prompt>& shown() const { return m_shown; }
    // "title: text" of each prompt, for readable comparisons.
    QStringList lines() const;

private:
    std::deque<std::optional<QString>> m_answers;
    QList<gui::Prompt> m_shown;
};

// Picks the menu entry with the given text (searched through submenus) instead of running the menu, and
// remembers the entries of the top-level menu.
class MenuChoice
{
public:
    explicit MenuChoice(const QString& entry = QString());
    ~MenuChoice();
    MenuChoice(const MenuChoice&) = delete;
    MenuChoice& operator=(const MenuChoice&) = delete;

    // Entry texts of the last menu, "—" for separators, submenus as "title>" followed by their entries.
    QStringList entries() const { return m_entries; }
    bool opened() const { return m_opened; }

private:
    QString m_entry;
    QStringList m_entries;
    bool m_opened = false;
};

qint64 add_account(const QString& email, const QString& color = QStringLiteral("#4A90D9"),
                   int check_interval = 15);
qint64 add_mail(qint64 account_id, const QString& uid, const QString& sender_address,
                const QString& sender_name, const std::optional<QString>& subject,
                const QString& received_at = QStringLiteral("2024-05-10T09:30:00+09:00"),
                const QString& body = QStringLiteral("本文"), bool read = false,
                std::optional<qint64> folder_id = std::nullopt);

// Texts of column 0 of every sidebar row, depth first.
QStringList tree_texts(QTreeWidget* tree);
// The first sidebar row whose column-0 text is the given one.
QTreeWidgetItem* tree_row(QTreeWidget* tree, const QString& text);

// Collects the URLs handed to the desktop, as the handler of a scheme (QDesktopServices::setUrlHandler
// with the slot "open").
class UrlCatcher : public QObject
{
    Q_OBJECT

public:
    QList<QUrl> urls;

public Q_SLOTS:
    void open(const QUrl& url) { urls.append(url); }
};

} // namespace gui_test

// Reaches the window's widgets and state for tests.
struct MainWindowProbe
{
    static FolderTreeWidget* tree(MainWindow& w) { return w.m_folder_tree; }
    static QPushButton* pending_button(MainWindow& w) { return w.m_pending_button; }
    static QStackedWidget* stack(MainWindow& w) { return w.m_stack; }
    static QWidget* page(MainWindow& w, const QString& key) { return w.m_pages.value(key); }
    static QPushButton* nav(MainWindow& w, const QString& key) { return w.m_nav_buttons.value(key); }
    static PagePlaceholder* pending_page(MainWindow& w) { return w.m_pending_page; }
    static PagePlaceholder* rules_page(MainWindow& w) { return w.m_rules_page; }
    static PagePlaceholder* accounts_page(MainWindow& w) { return w.m_accounts_page; }
    static QString selected_type(MainWindow& w) { return w.m_selected_tree_type; }
    static QVariant selected_id(MainWindow& w) { return w.m_selected_folder_id; }
    static MailListWidget* mail_list(MainWindow& w) { return w.m_mail_list; }
    static QLineEdit* search(MainWindow& w) { return w.m_search_edit; }
    static QComboBox* year(MainWindow& w) { return w.m_year_combo; }
    static QComboBox* month(MainWindow& w) { return w.m_month_combo; }
    static std::pair<QString, QString> date_range(MainWindow& w) { return w._get_date_range(); }
    static MailHeaderWidget* header(MainWindow& w) { return w.m_mail_header; }
    static QFrame* banner(MainWindow& w) { return w.m_banner; }
    static QLabel* banner_label(MainWindow& w) { return w.m_banner_label; }
    static QLabel* empty_hint(MainWindow& w) { return w.m_empty_hint; }
    static QWidget* body_toolbar(MainWindow& w) { return w.m_body_toolbar; }
    static QPushButton* html_toggle(MainWindow& w) { return w.m_html_toggle; }
    static BodyView* body(MainWindow& w) { return w.m_body_view; }
    static QWidget* attachments_panel(MainWindow& w) { return w.m_attachments_panel; }
    static QListWidget* attachment_list(MainWindow& w) { return w.m_attachment_list; }
    static std::optional<qint64> current_mail(MainWindow& w) { return w.m_current_mail_id; }
    static bool html_mode(MainWindow& w) { return w.m_html_mode; }
    static QFrame* fetch_panel(MainWindow& w) { return w.m_fetch_panel; }
    static QTimer* fetch_timer(MainWindow& w) { return w.m_fetch_timer; }
    static std::optional<QDateTime> next_fetch(MainWindow& w) { return w.m_next_fetch_at; }
    static void set_next_fetch(MainWindow& w, std::optional<QDateTime> at) { w.m_next_fetch_at = at; }
    static QTimer* status_timer(MainWindow& w) { return w.m_status_timer; }
    static QToolButton* fetch_button(MainWindow& w) { return w.m_fetch_button; }
    static QMenu* fetch_menu(MainWindow& w) { return w.m_fetch_menu; }
    static QAction* reroute_action(MainWindow& w) { return w.m_reroute_action; }
    static QLabel* next_fetch_label(MainWindow& w) { return w.m_next_fetch_label; }
    static QLabel* status_pill(MainWindow& w) { return w.m_status_pill; }
    static QLabel* fetch_account_label(MainWindow& w) { return w.m_fetch_account_label; }
    static QProgressBar* fetch_account_bar(MainWindow& w) { return w.m_fetch_account_bar; }
    static QLabel* fetch_counter(MainWindow& w) { return w.m_fetch_counter_label; }
    static QLabel* fetch_mail_label(MainWindow& w) { return w.m_fetch_mail_label; }
    static QProgressBar* fetch_mail_bar(MainWindow& w) { return w.m_fetch_mail_bar; }
    static QPushButton* stop_button(MainWindow& w) { return w.m_stop_button; }
    static bool fetch_running(MainWindow& w) { return w.m_fetch_running; }
    static QSystemTrayIcon* tray(MainWindow& w) { return w.m_tray_icon; }
    static QWidget* toast(MainWindow& w) { return w.m_toast; }
    static void fetch(MainWindow& w, const std::optional<QList<qint64>>& ids, bool timed = false)
    {
        w._fetch_mails(ids, timed);
    }
    static void rebuild_fetch_menu(MainWindow& w) { w._rebuild_fetch_menu(); }
    static void reroute(MainWindow& w) { w._reroute_mails(); }
    static void update_next_fetch_label(MainWindow& w) { w._update_next_fetch_label(); }
    static void setup_tray(MainWindow& w, int retry) { w._setup_tray(retry); }
    static void tray_activated(MainWindow& w, QSystemTrayIcon::ActivationReason reason)
    {
        w._on_tray_activated(reason);
    }
    static void quit(MainWindow& w) { w._quit_app(); }
    static bool quitting(MainWindow& w) { return w.m_quitting; }

    static void context_menu_on_tree(MainWindow& w, QTreeWidgetItem* row);
    static void context_menu_on_list(MainWindow& w, int row);
    static void delete_folder(MainWindow& w, qint64 id, const QString& name)
    {
        w._quick_delete_folder(id, name);
    }
    static void mark_folder_read(MainWindow& w, store::FolderSelector id) { w._mark_folder_read(id); }
    static void drop(MainWindow& w, const QList<qint64>& ids, std::optional<qint64> folder)
    {
        w._on_mail_dropped(ids, folder);
    }
    static void toggle_html(MainWindow& w) { w._toggle_html_view(); }
    static void save_attachment(MainWindow& w) { w._save_attachment(); }
    static void open_reply(MainWindow& w, const QString& a, const QString& s) { w._open_reply(a, s); }
    static void open_rules_for_current(MainWindow& w) { w._open_rules_for_current_mail(); }
};
