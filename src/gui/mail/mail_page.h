#pragma once

#include <QSplitter>
#include <optional>

namespace gui {

class AppState;
class MailListColumn;
class ReadingPane;

// The mail page: the list column beside the reading pane. A mail the user makes current is shown in the
// pane and, when unread, marked read in the store and on its one row; the sidebar's counts follow through
// the application state. The pane follows the mail on display when it is moved or re-sorted (its
// banner names the new place) and empties when it goes; a switch to another scope empties the pane, except
// while mail is dragged onto the sidebar (hovering switches the scope): a drop there keeps the dragged mail
// on display, a cancelled drag empties the pane.
class MailPage : public QSplitter
{
    Q_OBJECT

public:
    explicit MailPage(AppState& state, QWidget* parent = nullptr);

    MailListColumn* list_column() const { return m_list_column; }
    ReadingPane* reading_pane() const { return m_reading_pane; }

private:
    void show_current_mail(std::optional<qint64> mail_id);
    void follow_shown_mail();
    void on_scope_changed();
    void on_drag_ended(bool dropped);

    AppState& m_state;
    MailListColumn* m_list_column = nullptr;
    ReadingPane* m_reading_pane = nullptr;
    bool m_dragging = false;
    bool m_scope_changed_while_dragging = false;
};

} // namespace gui
