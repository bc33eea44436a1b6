#pragma once

#include <QStringList>
#include <QWidget>

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace gui {

// A wizard step that collects a list of texts (the parent folders, the permitted senders): an input
// with "追加" (or Enter), the list and "選択中を削除". Entries are trimmed and unique by exact text;
// an empty or repeated entry is ignored and stays in the input. Nothing is stored here.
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
    };

    explicit WizardListStep(const Texts& texts, QWidget* parent = nullptr);

    QStringList entries() const;
    QLineEdit* input() const { return m_input; }
    QPushButton* add_button() const { return m_add; }
    QListWidget* list() const { return m_list; }
    QPushButton* remove_button() const { return m_remove; }

private:
    void add_entry();
    void remove_selected();

    QLineEdit* m_input = nullptr;
    QPushButton* m_add = nullptr;
    QListWidget* m_list = nullptr;
    QPushButton* m_remove = nullptr;
};

} // namespace gui
