#pragma once

#include "gui/mail_scope.h"
#include "gui/page.h"
#include "store/mails.h"

#include <QHash>
#include <QList>
#include <QWidget>
#include <optional>

class QMenu;
class QVBoxLayout;
class QPushButton;
class QTreeWidgetItem;

namespace gui {

class FolderTreeWidget;

class AppState;

// The window's left column: the pending-senders button with its badge, the folder tree (accounts, all
// mail, folders and subfolders with their unread counts, unsorted mail), the navigation buttons, the
// tree's context menu with the quick folder operations, and marking read. A row chosen by the user
// becomes the application state's scope; the tree follows the scope when someone else sets it.
// Every store call is caught at the slot's edge and shown in the shared error box.
class FolderSidebar : public QWidget
{
    Q_OBJECT

public:
    explicit FolderSidebar(AppState& state, QWidget* parent = nullptr);

    FolderTreeWidget* tree() const { return m_tree; }
    QPushButton* pending_button() const { return m_pending_button; }
    // The navigation button of a management page (Rules, Accounts, Appearance); null for the others.
    QPushButton* nav_button(Page page) const { return m_nav_buttons.value(page); }

    // Checks the navigation button of the page and unchecks the others, without any signal.
    void set_current_page(Page page);

public Q_SLOTS:
    // Rebuilds every row with its counts and makes the scope's row current without emitting anything;
    // when the scope's row is gone, all mail becomes the scope.
    void refresh();
    // Updates the counts of the existing rows (after a change of read state only).
    void refresh_counts();
    void update_pending_badge();
    // The quick folder operations of the context menu.
    void quick_add_root_folder();
    void quick_add_subfolder(qint64 parent_id);
    void quick_rename_folder(qint64 folder_id, const QString& current_name);
    void quick_delete_folder(qint64 folder_id, const QString& folder_name);
    // Marks the mail of all folders, of the unsorted mail or of a folder and its subfolders read.
    void mark_folder_read(store::FolderSelector folder_id);

Q_SIGNALS:
    void page_requested(Page page);
    void folder_rules_requested(qint64 folder_id);
    void search_requested(const QString& text, std::optional<qint64> parent_folder_id);

private:
    void build_nav_buttons(QWidget* panel, QVBoxLayout* layout);
    void build_folder_rows(const QString& muted_grey);
    void select_scope_row();
    void on_current_row_changed(QTreeWidgetItem* current);
    void on_context_menu(const QPoint& pos);
    bool fill_context_menu(QMenu& menu, QTreeWidgetItem* item);
    void move_dropped_mail(const QList<qint64>& mail_ids, std::optional<qint64> folder_id);

    AppState& m_state;
    QPushButton* m_pending_button = nullptr;
    FolderTreeWidget* m_tree = nullptr;
    QHash<Page, QPushButton*> m_nav_buttons;
};

} // namespace gui
