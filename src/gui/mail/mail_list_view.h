#pragma once

#include "gui/common/chosen_rows_view.h"

#include <QList>
#include <QListView>

class QLabel;

namespace gui {

class MailListModel;

// The list of mails, several selectable at once. Dragging selected rows carries their ids (the model's
// MIME_MAIL_IDS payload); the list accepts no drops and changes nothing itself: the folder tree's drop moves
// the mail. It never scrolls sideways: long lines are elided at its width.
//
// A current row opens its mail and marks it read, so only the user's own choice makes one: a left click
// or the keyboard. Gaining the focus (a box or a menu closing, Tab) and a right click leave the current
// row as it is. While the model has no rows the list shows the empty text in their place, as a label
// (never as a row) that is also the list's accessible description.
class MailListView : public ChosenRowsView<QListView>
{
    Q_OBJECT

public:
    explicit MailListView(QWidget* parent = nullptr);

    void setModel(QAbstractItemModel* model) override;
    // The text shown while the list is empty (what the user may do about it).
    void set_empty_text(const QString& text);
    QLabel* empty_label() const { return m_empty_label; }

Q_SIGNALS:
    // A drag of mail rows began; it ends with drag_ended, dropped when a target took the mail.
    void drag_started();
    void drag_ended(bool dropped);

protected:
    void startDrag(Qt::DropActions supported_actions) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void update_empty_state();

    QLabel* m_empty_label = nullptr;
    QList<QMetaObject::Connection> m_model_connections;
};

} // namespace gui
