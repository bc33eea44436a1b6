/*
 * Lays out one row of controls for acting on several listed rows together and turns the user's
 * clicks into signals. It keeps no selection of its own: the owner passes in the folder list and
 * the counts, and those counts decide the check mark, whether the buttons are enabled and whether
 * the bar shows at all. The chosen folder lives only in the combo box and is read at the moment a
 * permit is clicked.
 */
#include "gui/pages/pending_selection_bar.h"

#include "gui/common/named_button.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <algorithm>

namespace gui {

namespace {

constexpr int FOLDER_COMBO_CHARACTERS = 14;

} // namespace

PendingSelectionBar::PendingSelectionBar(QWidget* parent)
    : QWidget(parent)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    m_all = new QCheckBox(QStringLiteral("すべて選択"), this);
    m_all->setAccessibleName(QStringLiteral("すべての差出人を選択"));
    row->addWidget(m_all);
    m_count = new QLabel(this);
    m_count->setObjectName(QStringLiteral("selectionCount"));
    row->addWidget(m_count);
    row->addStretch();
    m_folder = new QComboBox(this);
    // Sizes the box by the fixed character count below, so a long folder name cannot widen the
    // bar.
    m_folder->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_folder->setMinimumContentsLength(FOLDER_COMBO_CHARACTERS);
    m_folder->setAccessibleName(QStringLiteral("選択した差出人の振り分け先"));
    m_folder->view()->setAccessibleName(m_folder->accessibleName());
    row->addWidget(m_folder);
    m_permit = named_button(QStringLiteral("許可"), "primaryBtn", this);
    m_permit->setAccessibleName(QStringLiteral("選択した差出人を許可"));
    row->addWidget(m_permit);
    m_dismiss = named_button(QStringLiteral("今後表示しない"), "secondaryBtn", this);
    m_dismiss->setAccessibleName(QStringLiteral("選択した差出人を今後表示しない"));
    row->addWidget(m_dismiss);

    // clicked passes the box's new state, which becomes the signal's bool.
    connect(m_all, &QCheckBox::clicked, this, &PendingSelectionBar::select_all_requested);
    connect(m_permit, &QPushButton::clicked, this, [this] { Q_EMIT permit_requested(folder()); });
    connect(m_dismiss, &QPushButton::clicked, this, &PendingSelectionBar::dismiss_requested);
    // Until the owner supplies data there is just the placeholder entry, both buttons are off and
    // the bar is hidden, because a total of 0 hides it.
    set_folder_choices({});
    set_counts(0, 0);
}

void PendingSelectionBar::set_folder_choices(const std::vector<std::pair<QString, qint64>>& choices)
{
    // Read before clear() drops the entries. If folder 7 was chosen and is still offered, findData
    // finds its new position; if it is gone, findData gives -1 and max turns that into 0, the
    // placeholder.
    const QVariant chosen = m_folder->currentData();
    m_folder->clear();
    // Added without data, so currentData() is invalid while it is chosen; folder() relies on this
    // to return none.
    m_folder->addItem(QStringLiteral("フォルダを選ぶ"));
    for (const auto& [label, id] : choices)
        m_folder->addItem(label, id);
    if (chosen.isValid())
        m_folder->setCurrentIndex(std::max(0, m_folder->findData(chosen)));
}

void PendingSelectionBar::set_counts(int selected, int total)
{
    m_count->setText(QStringLiteral("%1 件を選択中").arg(selected));
    {
        // Shown as the rows stand; only the user's click asks for a change.
        const QSignalBlocker quiet(m_all);
        // Without the check on total, 0 of 0 would count as everything selected. With 3 of 5 the
        // box is clear, with 5 of 5 it is checked.
        m_all->setChecked(total > 0 && selected == total);
    }
    m_permit->setEnabled(selected > 0);
    m_dismiss->setEnabled(selected > 0);
    setVisible(total > 0);
}

std::optional<qint64> PendingSelectionBar::folder() const
{
    const QVariant chosen = m_folder->currentData();
    return chosen.isValid() ? std::optional<qint64>(chosen.toLongLong()) : std::nullopt;
}

} // namespace gui
