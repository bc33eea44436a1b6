#include "gui/mail_list_widget.h"

#include "gui/mail_list_item.h"
#include "gui/main_window_constants.h"

#include <QDrag>
#include <QMimeData>
#include <QStringList>

MailListWidget::MailListWidget(QWidget* parent)
    : QListWidget(parent)
{
    setDragEnabled(true);
    setDragDropMode(QAbstractItemView::DragOnly);
    setAcceptDrops(false);
}

QByteArray MailListWidget::payload_for(const QList<qint64>& ids)
{
    QStringList pieces;
    for (qint64 id : ids)
        pieces.append(QString::number(id));
    return pieces.join(QLatin1Char(',')).toUtf8();
}

void MailListWidget::startDrag(Qt::DropActions)
{
    QList<qint64> ids;
    for (QListWidgetItem* item : selectedItems()) {
        if (const MailListItem* mail = as_mail_item(item))
            ids.append(mail->mail_id());
    }
    if (ids.isEmpty())
        return;
    auto* mime = new QMimeData;
    mime->setData(MIME_MAIL_IDS, payload_for(ids));
    // The drop may refill this list (the tree moves the mail and refreshes): no item is touched after exec.
    auto* drag = new QDrag(this);
    drag->setMimeData(mime);
    drag->exec(Qt::MoveAction);
}
