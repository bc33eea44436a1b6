#pragma once

#include "store/permissions.h"

#include <QString>
#include <QWidget>
#include <optional>
#include <vector>

class QComboBox;
class QGridLayout;
class QLabel;
class QPushButton;
class QScrollArea;

namespace gui {

class AppState;

// The senders whose mail was refused at the header check, one row per pending record (an address under
// one account): permit it, optionally straight into a folder, dismiss that record, or permit a whole
// domain that several rows share. Every action saves at once (announced as the state's pending_changed)
// and refreshes the page; every refresh ends with pending_refreshed. The rows are widgets in a scrolled grid,
// so each row's combo box and buttons are in the accessibility tree, and each button carries the record id
// and address of its own row. GUI thread only.
class PendingPage : public QWidget
{
    Q_OBJECT

public:
    // One listed row's controls, for tests and screenshots.
    struct Row
    {
        qint64 pending_id = 0;
        QString address;
        QLabel* sender = nullptr;
        QLabel* subject = nullptr;
        QLabel* count = nullptr;
        QComboBox* folder = nullptr;
        QPushButton* permit = nullptr;
        QPushButton* dismiss = nullptr;
    };

    explicit PendingPage(AppState& state, QWidget* parent = nullptr);

    const std::vector<Row>& rows() const { return m_rows; }
    QLabel* bulk_label() const { return m_bulk_label; }
    QPushButton* bulk_button() const { return m_bulk_button; }
    // The domain the bulk button permits (lower case, without "@"), or empty when it is hidden.
    const std::optional<QString>& bulk_domain() const { return m_bulk_domain; }

    // The domain of a pending address for grouping: everything after the first "@", lower-cased; empty
    // for an address without "@".
    static std::optional<QString> domain_of(const QString& address);

public Q_SLOTS:
    // Rebuilds the rows and the bulk hint from the store; shows the error box when the store fails.
    void refresh();

Q_SIGNALS:
    void pending_refreshed();

private:
    void build_header();
    void clear_rows();
    using FolderChoices = std::vector<std::pair<QString, qint64>>;
    static FolderChoices folder_choices();
    void add_row(int grid_row, const store::PendingSender& pending, const FolderChoices& choices);
    void update_bulk_hint(const std::vector<store::PendingSender>& pending);
    void permit(const QString& address, const QString& name, std::optional<qint64> folder_id);
    void dismiss(qint64 pending_id);
    void permit_domain();

    QLabel* m_bulk_label = nullptr;
    QPushButton* m_bulk_button = nullptr;
    QScrollArea* m_scroll = nullptr;
    QWidget* m_table = nullptr;
    QGridLayout* m_grid = nullptr;
    AppState& m_state;
    std::vector<Row> m_rows;
    std::optional<QString> m_bulk_domain;
};

} // namespace gui
