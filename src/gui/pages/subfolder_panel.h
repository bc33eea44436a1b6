#pragma once

#include <QGroupBox>
#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QVBoxLayout;

namespace gui {

class AppState;

// The subfolder rules of one root folder on the sorting-rules page: its subfolders (with mute switch and
// rule count), the keyword rules of the current subfolder, adding and deleting both. Every write saves at
// once and emits AppState::folders_changed; when a subfolder was added or deleted it also emits
// subfolders_changed so that the page rebuilds its tree. A write that names a folder reads it again
// first: when it is gone (or the root is no longer a root) nothing is written and folder_gone is emitted,
// on which the page refreshes itself. GUI thread only.
class SubfolderPanel : public QGroupBox
{
    Q_OBJECT

public:
    SubfolderPanel(AppState& state, QWidget* parent = nullptr);

    // Shows the subfolders of the root (none for empty), keeping the current subfolder when it is still
    // listed, without running the selection handler. Throws StoreError.
    void rebuild(std::optional<qint64> root_id);
    // Back to "no subfolder chosen": the label reads "← サブフォルダを選択", rules and input emptied.
    void reset_keyword_area();
    // Makes the subfolder's row current, which shows its rules; false when it is not listed.
    bool select_subfolder(qint64 subfolder_id);
    std::optional<qint64> current_subfolder() const;

    QListWidget* subfolder_list() const { return m_subfolders; }
    QListWidget* rule_list() const { return m_rules; }
    QLabel* keyword_label() const { return m_keyword_label; }
    QLineEdit* keyword_edit() const { return m_keyword_edit; }
    QComboBox* field_box() const { return m_field; }
    QCheckBox* mute_switch() const { return m_mute; }
    QPushButton* add_subfolder_button() const { return m_add_subfolder; }
    QPushButton* delete_subfolder_button() const { return m_delete_subfolder; }
    QPushButton* add_rule_button() const { return m_add_rule; }
    QPushButton* delete_rule_button() const { return m_delete_rule; }

    // "[件名] keyword"; a field outside the three known ones is shown as stored.
    static QString rule_text(const QString& match_field, const QString& keyword);

Q_SIGNALS:
    void subfolders_changed();
    void folder_gone();

private:
    void build_subfolder_column(QWidget* column);
    void build_keyword_column(QVBoxLayout* column);
    void build_mute_row(QVBoxLayout* layout);
    void on_current_subfolder(std::optional<qint64> subfolder_id);
    void reload_rules(qint64 subfolder_id);
    void add_subfolder();
    void delete_subfolder();
    void add_rule();
    void delete_rule();
    void set_muted(bool muted);
    // Re-reads the folder: true when it exists and, for a subfolder, still hangs under the shown root.
    bool still_there(qint64 folder_id) const;

    AppState& m_state;
    std::optional<qint64> m_root;
    QListWidget* m_subfolders = nullptr;
    QPushButton* m_add_subfolder = nullptr;
    QPushButton* m_delete_subfolder = nullptr;
    QLabel* m_keyword_label = nullptr;
    QListWidget* m_rules = nullptr;
    QLineEdit* m_keyword_edit = nullptr;
    QComboBox* m_field = nullptr;
    QPushButton* m_add_rule = nullptr;
    QPushButton* m_delete_rule = nullptr;
    QCheckBox* m_mute = nullptr;
};

} // namespace gui
