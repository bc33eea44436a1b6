#pragma once

#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace gui {

class AppState;
class PermissionSettings;
class SubfolderPanel;

// The one place that decides whose mail is received and where it goes: the folder tree on the left and,
// for the selected root folder, its name, the senders assigned to it (adding one permits it and assigns
// it at once), its subfolder rules, the re-sort and the other permission settings. A last tree row,
// "フォルダ指定なし", lists the whitelist entries that no root folder holds (entries without folder or
// assigned to a subfolder), where they can be moved into a root folder or deleted.
//
// Every write saves at once and emits the matching AppState signal. The page shows the folders of its
// last refresh while the sidebar beside it may delete folders, so every write that names a folder reads
// it again first; when it is gone the page refreshes itself and writes nothing. GUI thread only.
class RulesPage : public QWidget
{
    Q_OBJECT

public:
    RulesPage(AppState& state, QWidget* parent = nullptr);

    // The root folder whose panel is shown (the parent when a subfolder row was chosen), or empty.
    std::optional<qint64> selected_folder() const { return m_selected; }
    bool unassigned_shown() const { return m_unassigned; }

    QTreeWidget* tree() const { return m_tree; }
    QLabel* placeholder() const { return m_placeholder; }
    QGroupBox* name_group() const { return m_name_group; }
    QLineEdit* name_edit() const { return m_name_edit; }
    QGroupBox* sender_group() const { return m_sender_group; }
    QListWidget* sender_list() const { return m_senders; }
    QPushButton* add_folder_button() const { return m_add_folder; }
    QPushButton* delete_folder_button() const { return m_delete_folder; }
    QPushButton* rename_button() const { return m_rename; }
    QPushButton* add_address_button() const { return m_add_address; }
    QPushButton* add_domain_button() const { return m_add_domain; }
    QPushButton* delete_sender_button() const { return m_delete_sender; }
    QPushButton* move_sender_button() const { return m_move_sender; }
    SubfolderPanel* subfolder_panel() const { return m_subfolder_panel; }
    PermissionSettings* permission_settings() const { return m_settings; }

    // The tree row text of the entries that no root folder holds.
    static const QString UNASSIGNED_ROW;

public Q_SLOTS:
    // Rebuilds the tree keeping the selected root folder, and reloads the subject keywords.
    void refresh();
    // Rebuilds the tree and selects the folder, root or subfolder; a missing id selects the first root.
    void select_folder(qint64 folder_id);

private:
    enum class RowKind { Root, Subfolder, Unassigned };

    QWidget* build_tree_side();
    QWidget* build_panel();
    QGroupBox* build_sender_group(QWidget* parent);
    void rebuild_tree(std::optional<qint64> wanted = std::nullopt);
    void on_current_item(QTreeWidgetItem* item);
    void show_panel(bool root_shown);
    void reload_senders();
    // Re-reads the selected root folder; false (after refreshing the page) when it is gone or no root.
    bool selected_root_still_there();
    void add_root_folder();
    void delete_root_folder();
    void rename();
    void add_sender(bool domain);
    void delete_sender();
    void move_sender();

    AppState& m_state;
    std::optional<qint64> m_selected;
    bool m_unassigned = false;
    QTreeWidget* m_tree = nullptr;
    QPushButton* m_add_folder = nullptr;
    QPushButton* m_delete_folder = nullptr;
    QLabel* m_placeholder = nullptr;
    QGroupBox* m_name_group = nullptr;
    QLineEdit* m_name_edit = nullptr;
    QPushButton* m_rename = nullptr;
    QGroupBox* m_sender_group = nullptr;
    QLabel* m_sender_hint = nullptr;
    QLabel* m_unassigned_hint = nullptr;
    QListWidget* m_senders = nullptr;
    QPushButton* m_add_address = nullptr;
    QPushButton* m_add_domain = nullptr;
    QPushButton* m_delete_sender = nullptr;
    QPushButton* m_move_sender = nullptr;
    SubfolderPanel* m_subfolder_panel = nullptr;
    PermissionSettings* m_settings = nullptr;
};

} // namespace gui
