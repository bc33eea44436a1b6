#pragma once

#include <QStringList>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace gui {

// A wizard step that collects a list of texts (the parent folders, the permitted senders): an input
// with "追加" (or Return in the input), the list and "選択中を削除". Entries are trimmed (or go through the
// step's entry check) and unique by text; a blank entry is ignored, a repeated one is refused with a notice,
// and either stays in the input. Return in an empty input is left to the wizard (the next step). With a
// folder label, each entry can be given one of the folders set with set_folder_choices(). Nothing is stored
// here.
class WizardListStep : public QWidget
{
    Q_OBJECT

public:
    struct Texts
    {
        QString title;
        QString description;
        QString placeholder;
        QString input_name; // accessible name of the input
        QString list_name;  // accessible name of the list
        QString note;
        QString folder_label = QString(); // empty: no folder choice
    };

    struct Entry
    {
        QString text;
        QString folder; // empty: none
    };

    // What becomes of a typed text before it is listed: the entry to list (normalised), or none, after
    // the check has told the user why; keep_input leaves the text in the input to be corrected.
    struct Checked
    {
        std::optional<QString> entry;
        bool keep_input = true;
    };
    using EntryCheck = std::function<Checked(const QString& typed, const QStringList& listed)>;

    explicit WizardListStep(const Texts& texts, QWidget* parent = nullptr);

    // With a check, each typed text goes through it, and entries differing only in letter case are
    // duplicates.
    void set_entry_check(EntryCheck check) { m_check = std::move(check); }

    QStringList entries() const;
    std::vector<Entry> chosen() const;
    // The input's text, when it holds any, is added as with "追加": true when the input is empty
    // afterwards, false (after the notice) for a repeated entry, which stays in the input.
    bool take_typed_entry();
    // The folders an entry may be given, in order; entries given a folder no longer offered lose it.
    void set_folder_choices(const QStringList& folders);

    QLineEdit* input() const { return m_input; }
    QPushButton* add_button() const { return m_add; }
    QListWidget* list() const { return m_list; }
    QPushButton* remove_button() const { return m_remove; }
    QComboBox* folder_box() const { return m_folder; } // null without a folder label

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* build_folder_row(const QString& label);
    void add_entry();
    void remove_selected();

    EntryCheck m_check;
    QLineEdit* m_input = nullptr;
    QPushButton* m_add = nullptr;
    QComboBox* m_folder = nullptr;
    QWidget* m_folder_row = nullptr;
    QListWidget* m_list = nullptr;
    QPushButton* m_remove = nullptr;
};

} // namespace gui
