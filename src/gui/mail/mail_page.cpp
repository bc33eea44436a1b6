#include "gui/mail/mail_page.h"

#include "gui/actions/mail_actions.h"
#include "gui/app_state.h"
#include "gui/common/ui_prompts.h"
#include "gui/mail/mail_list_column.h"
#include "gui/mail/mail_list_model.h"
#include "gui/mail/mail_list_view.h"
#include "gui/mail/reading_pane.h"
#include "store/mails.h"

namespace gui {

MailPage::MailPage(AppState& state, QWidget* parent)
    : QSplitter(Qt::Horizontal, parent)
    , m_state(state)
{
    m_list_column = new MailListColumn(state, this);
    m_reading_pane = new ReadingPane(this);
    addWidget(m_list_column);
    addWidget(m_reading_pane);
    setSizes({280, 620});
    connect(m_list_column, &MailListColumn::current_mail_changed, this, &MailPage::show_current_mail);
    connect(m_list_column, &MailListColumn::mails_deleted, this, [this](const QList<qint64>& mail_ids) {
        const std::optional<qint64> shown = m_reading_pane->current_mail();
        if (shown && mail_ids.contains(*shown))
            m_reading_pane->show_empty();
    });
    connect(m_list_column->list(), &MailListView::drag_started, this, [this] {
        m_dragging = true;
        m_scope_changed_while_dragging = false;
    });
    connect(m_list_column->list(), &MailListView::drag_ended, this, &MailPage::on_drag_ended);
    connect(&m_state, &AppState::scope_changed, this, &MailPage::on_scope_changed);
    for (auto changed : {&AppState::mail_changed, &AppState::folders_changed, &AppState::accounts_changed})
        connect(&m_state, changed, this, &MailPage::follow_shown_mail);
}

void MailPage::show_current_mail(std::optional<qint64> mail_id)
{
    if (!mail_id) {
        m_reading_pane->show_empty();
        return;
    }
    try {
        const std::optional<store::MailRow> mail = store::get_mail(*mail_id);
        if (!mail) {
            m_reading_pane->show_empty();
            return;
        }
        m_reading_pane->show_mail(*mail);
        if (!mail->is_read) {
            // Only the counts change: the list keeps its rows, marked here before the announcement.
            mark_mail_read(m_state, mail->id, [this, id = mail->id] {
                if (const std::optional<int> row = m_list_column->model()->row_of(id))
                    m_list_column->model()->mark_read(*row);
            });
        }
    } catch (const std::exception& e) {
        show_error(this, e);
    }
}

// The stored mail changed (a move, a drop, a re-sort, a folder renamed or deleted, an account deleted):
// the banner of the mail on display names where it lies now, and a mail that went leaves the pane empty.
void MailPage::follow_shown_mail()
{
    const std::optional<qint64> shown = m_reading_pane->current_mail();
    if (!shown)
        return;
    try {
        const std::optional<store::MailRow> mail = store::get_mail(*shown);
        if (!mail) {
            m_reading_pane->show_empty();
            return;
        }
        m_reading_pane->show_placement(*mail);
    } catch (const std::exception& e) {
        show_error(this, e);
    }
}

void MailPage::on_scope_changed()
{
    if (m_dragging) {
        m_scope_changed_while_dragging = true;
        return;
    }
    m_reading_pane->show_empty();
}

void MailPage::on_drag_ended(bool dropped)
{
    const bool switched = m_scope_changed_while_dragging;
    m_dragging = false;
    m_scope_changed_while_dragging = false;
    // A drop makes the list show the target, where the dragged mail now lies.
    if (switched && !dropped)
        m_reading_pane->show_empty();
}

} // namespace gui
