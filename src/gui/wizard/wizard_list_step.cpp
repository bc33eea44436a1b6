/*
 * Builds a wizard page around one text input and a list, where the list widget itself holds the
 * collected entries, so there is no second copy to keep in step. The add button and Enter share
 * one slot, which checks new text against what entries() reads back from the widget. The child
 * widgets belong to the step and are freed with it.
 */
#include "gui/wizard/wizard_list_step.h"

#include "store/text.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace gui {

WizardListStep::WizardListStep(const Texts& texts, QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(48, 20, 48, 20);
    layout->setSpacing(10);
    auto* title = new QLabel(texts.title, this);
    title->setObjectName(QStringLiteral("wizardStepTitle"));
    auto* description = new QLabel(texts.description, this);
    description->setObjectName(QStringLiteral("fromLabel"));
    description->setWordWrap(true);
    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    layout->addWidget(title);
    layout->addWidget(description);
    layout->addWidget(line);

    auto* row = new QHBoxLayout;
    m_input = new QLineEdit(this);
    m_input->setPlaceholderText(texts.placeholder);
    m_input->setAccessibleName(texts.input_name);
    m_add = new QPushButton(QStringLiteral("追加"), this);
    row->addWidget(m_input, 1);
    row->addWidget(m_add);
    layout->addLayout(row);

    m_list = new QListWidget(this);
    m_list->setAccessibleName(texts.list_name);
    layout->addWidget(m_list, 1);
    m_remove = new QPushButton(QStringLiteral("選択中を削除"), this);
    m_remove->setObjectName(QStringLiteral("secondaryBtn"));
    layout->addWidget(m_remove, 0, Qt::AlignRight);
    auto* note = new QLabel(texts.note, this);
    note->setObjectName(QStringLiteral("resultCount"));
    note->setWordWrap(true);
    layout->addWidget(note);

    connect(m_add, &QPushButton::clicked, this, &WizardListStep::add_entry);
    connect(m_input, &QLineEdit::returnPressed, this, &WizardListStep::add_entry);
    connect(m_remove, &QPushButton::clicked, this, &WizardListStep::remove_selected);
}

QStringList WizardListStep::entries() const
{
    QStringList out;
    for (int i = 0; i < m_list->count(); ++i)
        out.append(m_list->item(i)->text());
    return out;
}

void WizardListStep::add_entry()
{
    const QString text = store::trimmed(m_input->text());
    // The comparison is case-sensitive and made after trimming: with "a" in the list, " a " is
    // dropped while "A" is added.
    if (text.isEmpty() || entries().contains(text))
        return;
    m_list->addItem(text);
    m_input->clear();
}

void WizardListStep::remove_selected()
{
    // A row can be current without being selected, and then nothing is removed. The row test comes
    // first because an empty list gives row -1 and a null currentItem(). takeItem() hands the item
    // over to the caller, which has to delete it.
    const int row = m_list->currentRow();
    if (row >= 0 && m_list->currentItem()->isSelected())
        delete m_list->takeItem(row);
}

} // namespace gui
