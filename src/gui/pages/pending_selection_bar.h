#pragma once

#include <QString>
#include <QWidget>
#include <optional>
#include <utility>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;

namespace gui {

// The actions for several pending rows at once, above the rows: すべて選択, how many rows are chosen,
// one folder for all of them, 許可 and 今後表示しない. The page keeps the choice (the rows' check boxes)
// and tells the bar the counts; the bar asks the page to act. Its buttons are off while nothing is
// chosen, and it is hidden while no sender is pending. GUI thread only.
class PendingSelectionBar : public QWidget
{
    Q_OBJECT

public:
    explicit PendingSelectionBar(QWidget* parent = nullptr);

    // The folders offered, as (label, id); the one chosen stays chosen while it is offered.
    void set_folder_choices(const std::vector<std::pair<QString, qint64>>& choices);
    void set_counts(int selected, int total);
    // The folder chosen for a permit, or none.
    std::optional<qint64> folder() const;

    QCheckBox* all_box() const { return m_all; }
    QLabel* count_label() const { return m_count; }
    QComboBox* folder_box() const { return m_folder; }
    QPushButton* permit_button() const { return m_permit; }
    QPushButton* dismiss_button() const { return m_dismiss; }

Q_SIGNALS:
    // The user checked (true) or cleared (false) すべて選択.
    void select_all_requested(bool all);
    void permit_requested(std::optional<qint64> folder_id);
    void dismiss_requested();

private:
    QCheckBox* m_all = nullptr;
    QLabel* m_count = nullptr;
    QComboBox* m_folder = nullptr;
    QPushButton* m_permit = nullptr;
    QPushButton* m_dismiss = nullptr;
};

} // namespace gui
