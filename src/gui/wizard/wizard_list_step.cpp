/*
 * Collects a list of unique texts, each optionally tied to a folder. The list widget is itself the
 * store: each item keeps its text and folder in data roles, and entries() and chosen() read them
 * back from there. The add button, Return in the input and take_typed_entry() all end in
 * add_entry(), which trims, runs the optional check, refuses duplicates and clears the input once
 * the entry is listed. The folder box exists only when the step was given a folder label, so code
 * that uses it tests for null.
 */
#include "gui/wizard/wizard_list_step.h"

#include "gui/common/ui_prompts.h"
#include "store/text.h"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

namespace gui {

namespace {

// The visible text may include the folder, so the bare text and the folder are kept apart under
// roles of their own.
constexpr int TEXT_ROLE = Qt::UserRole;
constexpr int FOLDER_ROLE = Qt::UserRole + 1;

void show_entry(QListWidgetItem* item, const QString& text, const QString& folder)
{
    item->setData(TEXT_ROLE, text);
    item->setData(FOLDER_ROLE, folder);
    item->setText(folder.isEmpty() ? text : QStringLiteral("%1　→ %2").arg(text, folder));
}

bool is_return(const QEvent* event)
{
    if (event->type() != QEvent::KeyPress)
        return false;
    const auto* key = static_cast<const QKeyEvent*>(event);
    // Enter on the number pad arrives with the keypad modifier, which is masked out; Return with
    // Shift, Ctrl or Alt does not count.
    return (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
           (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

} // namespace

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
    m_input->installEventFilter(this);
    m_add = new QPushButton(QStringLiteral("追加"), this);
    row->addWidget(m_input, 1);
    row->addWidget(m_add);
    layout->addLayout(row);
    // The row is built after the input and the add button because it sets the tab order between
    // them.
    if (!texts.folder_label.isEmpty())
        layout->addWidget(build_folder_row(texts.folder_label));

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
    connect(m_remove, &QPushButton::clicked, this, &WizardListStep::remove_selected);
}

// Between the input and its "追加" in the tab order; shown only while there are folders to choose.
QWidget* WizardListStep::build_folder_row(const QString& label)
{
    m_folder_row = new QWidget(this);
    auto* row = new QHBoxLayout(m_folder_row);
    row->setContentsMargins(0, 0, 0, 0);
    auto* caption = new QLabel(label + QLatin1Char(':'), m_folder_row);
    m_folder = new QComboBox(m_folder_row);
    m_folder->setAccessibleName(label);
    // This entry, with empty data for "no folder", stays at index 0; set_folder_choices() replaces
    // only what follows it.
    m_folder->addItem(QStringLiteral("（振り分けない）"), QString());
    caption->setBuddy(m_folder);
    row->addWidget(caption);
    row->addWidget(m_folder, 1);
    m_folder_row->setVisible(false);
    setTabOrder(m_input, m_folder);
    setTabOrder(m_folder, m_add);
    return m_folder_row;
}

QStringList WizardListStep::entries() const
{
    QStringList out;
    for (int i = 0; i < m_list->count(); ++i)
        out.append(m_list->item(i)->data(TEXT_ROLE).toString());
    return out;
}

std::vector<WizardListStep::Entry> WizardListStep::chosen() const
{
    std::vector<Entry> out;
    for (int i = 0; i < m_list->count(); ++i) {
        const QListWidgetItem* item = m_list->item(i);
        out.push_back({item->data(TEXT_ROLE).toString(), item->data(FOLDER_ROLE).toString()});
    }
    return out;
}

bool WizardListStep::take_typed_entry()
{
    if (!store::trimmed(m_input->text()).isEmpty())
        add_entry();
    // add_entry() returns nothing, so the emptied input is the sign that the text was dealt with.
    // That includes a text the check turned down with keep_input false: the result is true
    // although nothing was listed.
    return store::trimmed(m_input->text()).isEmpty();
}

void WizardListStep::set_folder_choices(const QStringList& folders)
{
    if (!m_folder)
        return;
    // Remembered before the choices are removed, so that the selection survives a new list that
    // still offers the folder.
    const QString current = m_folder->currentData().toString();
    while (m_folder->count() > 1)
        m_folder->removeItem(1);
    for (const QString& folder : folders)
        m_folder->addItem(folder, folder);
    // findData() gives -1 for a folder that is gone, which max() turns into 0, the "no folder"
    // entry.
    m_folder->setCurrentIndex(std::max(0, m_folder->findData(current)));
    m_folder_row->setVisible(!folders.isEmpty());
    for (int i = 0; i < m_list->count(); ++i) {
        QListWidgetItem* item = m_list->item(i);
        // An entry without a folder also lands here, as the empty string is not normally among the
        // folders; rewriting it changes nothing.
        if (!folders.contains(item->data(FOLDER_ROLE).toString()))
            show_entry(item, item->data(TEXT_ROLE).toString(), QString());
    }
}

bool WizardListStep::eventFilter(QObject* watched, QEvent* event)
{
    // Return adds what the input holds; in an empty input it goes on to the wizard.
    if (watched == m_input && is_return(event) && !store::trimmed(m_input->text()).isEmpty()) {
        add_entry();
        // Swallowing the key press keeps it from reaching the wizard, which would otherwise take
        // the same Return as a request to go on. This holds even when add_entry() refuses the
        // text.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void WizardListStep::add_entry()
{
    QString text = store::trimmed(m_input->text());
    if (text.isEmpty())
        return;
    if (m_check) {
        // The check sees the trimmed text and what is already listed. When it returns no entry it
        // has informed the user itself, so no notice is added here.
        const Checked checked = m_check(text, entries());
        if (!checked.entry) {
            if (!checked.keep_input)
                m_input->clear();
            return;
        }
        text = *checked.entry;
    }
    if (entries().contains(text, m_check ? Qt::CaseInsensitive : Qt::CaseSensitive)) {
        show_warning(this, QStringLiteral("重複"), QStringLiteral("%1 はすでに追加されています。").arg(text));
        return;
    }
    // Constructing the item with the list as parent appends it at once and gives the list
    // ownership.
    auto* item = new QListWidgetItem(m_list);
    // The folder choice is not reset afterwards, so the next entry gets the same folder unless the
    // user changes it.
    show_entry(item, text, m_folder ? m_folder->currentData().toString() : QString());
    m_input->clear();
}

void WizardListStep::remove_selected()
{
    // As the item holds the entry's whole data, deleting it is all that removal takes. The
    // selection test spares a row that is merely current.
    const int row = m_list->currentRow();
    if (row >= 0 && m_list->currentItem()->isSelected())
        delete m_list->takeItem(row);
}

} // namespace gui
