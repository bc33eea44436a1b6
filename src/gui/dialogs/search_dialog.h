#pragma once

#include <QDialog>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QListView;
class QListWidget;
class QModelIndex;
class QPushButton;
class QVBoxLayout;

namespace gui {

class MailListModel;

class AppState;
struct SortedSubfolder;

// Searches all stored mail for a word and turns the search into a sorting rule: a subfolder named after
// the word under a chosen root folder, keyword rules for the word, and the ticked senders permitted and
// routed to the root folder with a sender rule into the new subfolder; then all stored mail is re-sorted.
//
// The result list is a preview with the listing's own pattern match (SQLite LIKE: ASCII letters fold,
// "%" and "_" are wildcards); the rules it creates are applied by routing, which tests Unicode-folded
// substrings. The two differ on purpose: the preview finds, the rules sort. The result query reads no
// message bodies or raw bytes; a double-click loads the one mail. Every write emits the matching
// AppState signal. Modal, one opening per instance, GUI thread only.
class SearchDialog : public QDialog
{
    Q_OBJECT

public:
    SearchDialog(AppState& state, const QString& initial_text, std::optional<qint64> preset_parent_id,
                 QWidget* parent = nullptr);

    // The folder name proposed for a search text as typed: the domain of "@domain", the local part of
    // an address, else the text itself.
    static QString folder_name_for(const QString& text);

    QLineEdit* search_edit() const { return m_search; }
    QLabel* result_count() const { return m_count; }
    QListView* result_view() const { return m_results; }
    MailListModel* result_model() const { return m_model; }
    QComboBox* parent_box() const { return m_parent; }
    QLineEdit* folder_name_edit() const { return m_folder_name; }
    QComboBox* rule_box() const { return m_rule; }
    QListWidget* sender_list() const { return m_senders; }
    QPushButton* create_button() const { return m_create; }
    QPushButton* close_button() const { return m_close; }

    // Opens the result in the mail detail dialog, as a double-click does.
    void open_result(const QModelIndex& index);
    // Creates the subfolder and its rules, as the create button does.
    void create_subfolder();

private:
    void build_creation_group(QVBoxLayout* layout);
    void load_root_folders(std::optional<qint64> preset);
    void update_rule_options(const QString& text);
    void on_text_changed(const QString& text);
    void refresh_results();
    void update_senders();
    // The addresses of the ticked senders.
    QStringList checked_senders() const;
    static QStringList report_lines(const SortedSubfolder& made, const QString& parent_name,
                                    const QString& name, const QString& keyword, const QString& rule);
    // The writes after the checks, then the report: at once when nothing is re-sorted, else when the
    // re-sort has ended. A failure is reported after the lines of what was written before it.
    void create_under(qint64 parent_id, const QString& parent_name, const QString& name,
                      const QString& keyword, const QString& rule);

    AppState& m_state;
    QList<qint64> m_root_ids;
    QLineEdit* m_search = nullptr;
    QLabel* m_count = nullptr;
    QListView* m_results = nullptr;
    MailListModel* m_model = nullptr;
    QComboBox* m_parent = nullptr;
    QLineEdit* m_folder_name = nullptr;
    QComboBox* m_rule = nullptr;
    QListWidget* m_senders = nullptr;
    QPushButton* m_create = nullptr;
    QPushButton* m_close = nullptr;
};

} // namespace gui
