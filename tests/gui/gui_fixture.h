#pragma once

#include "gui/app_state.h"
#include "gui/common/ui_prompts.h"
#include "gui/fetch/fetch_bar.h"
#include "gui/fetch/fetch_controller.h"
#include "gui/mail/body_view.h"
#include "gui/mail/mail_header_widget.h"
#include "gui/mail/mail_list_column.h"
#include "gui/mail/mail_list_model.h"
#include "gui/mail/mail_list_view.h"
#include "gui/mail/mail_page.h"
#include "gui/mail/reading_pane.h"
#include "gui/main_window.h"
#include "gui/pages/accounts_page.h"
#include "gui/pages/appearance_page.h"
#include "gui/pages/pending_page.h"
#include "gui/pages/rules_page.h"
#include "gui/sidebar/folder_sidebar.h"
#include "gui/sidebar/folder_tree_widget.h"
#include "gui/tray/tray_icon.h"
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
#include <QMenuBar>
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

// Every window test builds the one window; its name reads as plainly as in the program.
using gui::MainWindow;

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

// The main window as it opens at its smallest: the program's style sheet (whose paddings make rows and
// buttons taller than Qt's own) applied before the window is built, the window resized to its minimum
// size and shown. The application's previous style sheet comes back when this goes, after the window.
class StyledMinimumWindow
{
public:
    StyledMinimumWindow();
    ~StyledMinimumWindow();
    StyledMinimumWindow(const StyledMinimumWindow&) = delete;
    StyledMinimumWindow& operator=(const StyledMinimumWindow&) = delete;

    MainWindow& window() { return *m_window; }
    // Waits until the window is on the screen; false when it never gets there.
    [[nodiscard]] bool exposed();

private:
    QString m_previous_sheet;
    std::unique_ptr<MainWindow> m_window;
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

// The entry reached through the menu bar by its texts, menu title first ({"設定", "インポート",
// "一括インポート..."}); null when there is none.
QAction* menu_entry(QMenuBar* bar, const QStringList& path);

// Texts of column 0 of every sidebar row, depth first.
QStringList tree_texts(QTreeWidget* tree);
// The first sidebar row whose column-0 text is the given one.
QTreeWidgetItem* tree_row(QTreeWidget* tree, const QString& text);

// The mail list of the window's mail page: its number of rows, a row's text and weight, making a row
// current as a user's click does, and the current row (-1 for none).
int row_count(MainWindow& w);
QString row_text(MainWindow& w, int row);
bool row_bold(MainWindow& w, int row);
void select_row(MainWindow& w, int row);
int current_row(MainWindow& w);
// Asks for the context menu of a sidebar row (null: the empty area below the rows) or of a list row, as
// a right click does.
void tree_context_menu(MainWindow& w, QTreeWidgetItem* row);
void list_context_menu(MainWindow& w, int row);
// Clicks a list row with the left button and the given keys held (Ctrl adds to the selection, Shift
// extends it), as the user does.
void click_row(MainWindow& w, int row, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
// What a drag from the mail list carries: the payload of its selected rows.
QByteArray dragged_payload(MainWindow& w);
// Sends a drag move and a drop with the payload onto the sidebar row, as a drag from the mail list
// would; whether the drop was taken.
bool drop_on(QTreeWidget* tree, QTreeWidgetItem* row, const QByteArray& payload);

// "class objectName" of every interactive control (button, check box, combo box, edit, list, tree, ...)
// under root, root included, whose accessible name is empty: a screen reader could not tell what it is.
QStringList unnamed_controls(QWidget* root);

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

// The frame's page stack and pages, through the window's accessors.
struct MainWindowProbe
{
    static QStackedWidget* stack(MainWindow& w) { return w.page_stack(); }
    static QWidget* page(MainWindow& w, gui::Page page) { return w.page(page); }
    static gui::PendingPage* pending_page(MainWindow& w) { return w.pending_page(); }
    static gui::RulesPage* rules_page(MainWindow& w) { return w.rules_page(); }
    static gui::AccountsPage* accounts_page(MainWindow& w) { return w.accounts_page(); }
    static gui::AppearancePage* appearance_page(MainWindow& w) { return w.appearance_page(); }
};
