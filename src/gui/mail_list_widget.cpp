#include "gui/mail_list_widget.h"

#include <QDrag>
#include <QMimeData>

MailListWidget::MailListWidget(QWidget* parent)
    : QListView(parent)
{
    setDragEnabled(true);
    setDragDropMode(QAbstractItemView::DragOnly);
    setAcceptDrops(false);
    // Rows are as wide as the viewport (the delegate sees to it) and elide what does not fit; a resize
    // lays them out again at the new width.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setTextElideMode(Qt::ElideRight);
    setResizeMode(QListView::Adjust);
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
    drag->exec(Qt::MoveAction);
}
