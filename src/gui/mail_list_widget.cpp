#include "gui/mail_list_widget.h"

#include <QDrag>
#include <QFocusEvent>
#include <QMimeData>
#include <QMouseEvent>

MailListWidget::MailListWidget(QWidget* parent)
    : QListView(parent)
{
    setDragEnabled(true);
    setDragDropMode(QAbstractItemView::DragOnly);
    setAcceptDrops(false);
}

void MailListWidget::startDrag(Qt::DropActions)
{
    if (model() == nullptr)
        return;
    QMimeData* mime = model()->mimeData(selectedIndexes());
    if (mime == nullptr)
        return;
    // The drop refills this list (the tree moves the mail and the views refresh): nothing is touched after
    // exec, and unlike QAbstractItemView's own drag no row is removed after a move.
    auto* drag = new QDrag(this);
    drag->setMimeData(mime);
    Q_EMIT drag_started();
    const Qt::DropAction done = drag->exec(Qt::MoveAction);
    Q_EMIT drag_ended(done == Qt::MoveAction);
}

// Qt's item views make the first row current when they gain the focus without a current row, except for
// a mouse focus: the focus is handed on as a mouse focus then, so that no mail opens by itself.
void MailListWidget::focusInEvent(QFocusEvent* event)
{
    if (currentIndex().isValid() || event->reason() == Qt::MouseFocusReason) {
        QListView::focusInEvent(event);
        return;
    }
    QFocusEvent as_mouse(event->type(), Qt::MouseFocusReason);
    QListView::focusInEvent(&as_mouse);
}

// The right button only opens the context menu (the widget's context-menu request, which acts on the row
// under the pointer): it neither selects nor makes a row current, and starts no drag.
void MailListWidget::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::RightButton) {
        event->accept();
        return;
    }
    QListView::mousePressEvent(event);
}

void MailListWidget::mouseMoveEvent(QMouseEvent* event)
{
    if (event->buttons() == Qt::RightButton) {
        event->accept();
        return;
    }
    QListView::mouseMoveEvent(event);
}

void MailListWidget::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::RightButton) {
        event->accept();
        return;
    }
    QListView::mouseReleaseEvent(event);
}
