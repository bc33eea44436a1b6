#pragma once

#include <QWidget>
#include <optional>

// Stands in the page stack for a management page that is not built yet: a visible note, the page's
// refresh and folder-selection entry points, and the signals the window connects to.
class PagePlaceholder : public QWidget
{
    Q_OBJECT

public:
    PagePlaceholder(const QString& title, QWidget* parent = nullptr);

    int refresh_count() const { return m_refresh_count; }
    std::optional<qint64> selected_folder() const { return m_selected_folder; }

public Q_SLOTS:
    void refresh() { ++m_refresh_count; }
    void select_folder(qint64 folder_id) { m_selected_folder = folder_id; }

Q_SIGNALS:
    void pending_changed();
    void pending_refreshed();
    void accounts_changed();

private:
    int m_refresh_count = 0;
    std::optional<qint64> m_selected_folder;
};
