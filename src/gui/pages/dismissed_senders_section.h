#pragma once

#include "store/permissions.h"

#include <QString>
#include <QWidget>
#include <vector>

class QGridLayout;
class QLabel;
class QPushButton;
class QScrollArea;

namespace gui {

// The senders dismissed with 今後表示しない, under the pending list: one row per dismissed record, with
// when the sender last wrote and how many mails came, and two buttons, 元に戻す (back on the pending
// list) and 許可 (permitted at once). The rows fold away behind a toggle button that carries the count;
// the section is hidden while nobody is dismissed. It only shows what it is given; the page that holds
// it does the writes (restore_requested, permit_requested). GUI thread only.
class DismissedSendersSection : public QWidget
{
    Q_OBJECT

public:
    static inline const QString TITLE = QStringLiteral("表示しないことにした差出人");

    // One listed record's controls, for tests.
    struct Row
    {
        qint64 pending_id = 0;
        QString address;
        QLabel* sender = nullptr;
        QLabel* latest = nullptr;
        QLabel* count = nullptr;
        QPushButton* restore = nullptr;
        QPushButton* permit = nullptr;
    };

    explicit DismissedSendersSection(QWidget* parent = nullptr);

    // Replaces the rows; keeps whether they are unfolded.
    void show_senders(const std::vector<store::PendingSender>& dismissed);

    const std::vector<Row>& rows() const { return m_rows; }
    // Checked while the rows are unfolded.
    QPushButton* toggle() const { return m_toggle; }
    QScrollArea* list() const { return m_scroll; }

Q_SIGNALS:
    void restore_requested(qint64 pending_id);
    void permit_requested(const QString& address, const QString& display_name);

private:
    void clear_rows();
    void add_row(int grid_row, const store::PendingSender& dismissed);

    QPushButton* m_toggle = nullptr;
    QScrollArea* m_scroll = nullptr;
    QGridLayout* m_grid = nullptr;
    std::vector<Row> m_rows;
};

} // namespace gui
