#pragma once

#include <QSplitter>
#include <optional>

namespace gui {

class AppState;
class MailListView;
class ReadingPane;

// The mail page: the list column beside the reading pane. A mail the user makes current is shown in the
// pane and, when unread, marked read in the store and on its one row; the sidebar's counts follow through
// the application state.
class MailPage : public QSplitter
{
    Q_OBJECT

public:
    explicit MailPage(AppState& state, QWidget* parent = nullptr);

    MailListView* list_view() const { return m_list_view; }
    ReadingPane* reading_pane() const { return m_reading_pane; }

private:
    void show_current_mail(std::optional<qint64> mail_id);

    AppState& m_state;
    MailListView* m_list_view = nullptr;
    ReadingPane* m_reading_pane = nullptr;
};

} // namespace gui
