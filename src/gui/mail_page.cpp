/*
 * Joins the mail list and the reading pane: a change of the current mail is read from the store by
 * id and shown, and an unread mail is then marked read. The read state goes first to the store,
 * then to the list's row, then as a signal to the application state.
 */
#include "gui/mail_page.h"

#include "gui/app_state.h"
#include "gui/mail_list_model.h"
#include "gui/mail_list_view.h"
#include "gui/reading_pane.h"
#include "gui/ui_prompts.h"
#include "store/mails.h"

namespace gui {

MailPage::MailPage(AppState& state, QWidget* parent)
    : QSplitter(Qt::Horizontal, parent)
    , m_state(state)
{
    m_list_view = new MailListView(state, this);
    m_reading_pane = new ReadingPane(this);
    addWidget(m_list_view);
    addWidget(m_reading_pane);
    // QSplitter scales these to the space available, so the list starts with about 31 % of the
    // width (280 of 900).
    setSizes({280, 620});
    connect(m_list_view, &MailListView::current_mail_changed, this, &MailPage::show_current_mail);
    connect(m_list_view, &MailListView::mail_deleted, m_reading_pane, &ReadingPane::show_empty);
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
            // The list can still name a mail that the store no longer has.
            m_reading_pane->show_empty();
            return;
        }
        m_reading_pane->show_mail(*mail);
        if (mail->is_read == 0) {
            // The store comes first: if it throws, the row stays bold and no signal is sent, so
            // the list does not claim a state that was not saved.
            store::mark_read(mail->id);
            if (const std::optional<int> row = m_list_view->model()->row_of(mail->id))
                m_list_view->model()->mark_read(*row);
            // Only the counts change: the list keeps its rows.
            Q_EMIT m_state.unread_changed();
        }
    } catch (const std::exception& e) {
        show_error(this, e);
    }
}

} // namespace gui
