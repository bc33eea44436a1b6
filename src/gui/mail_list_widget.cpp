#include "gui/mail_list_widget.h"

#include <QDrag>
#include <QFocusEvent>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>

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
    m_empty_label = new QLabel(viewport());
    m_empty_label->setObjectName(QStringLiteral("emptyHint"));
    m_empty_label->setTextFormat(Qt::PlainText);
    m_empty_label->setAlignment(Qt::AlignCenter);
    m_empty_label->setWordWrap(true);
    m_empty_label->setMargin(12);
    // Clicks and the context menu go to the list underneath, as on its empty area.
    m_empty_label->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_empty_label->hide();
}

void MailListWidget::setModel(QAbstractItemModel* model)
{
    for (const QMetaObject::Connection& connection : std::as_const(m_model_connections))
        disconnect(connection);
    m_model_connections.clear();
    QListView::setModel(model);
    if (model != nullptr) {
        m_model_connections = {
            connect(model, &QAbstractItemModel::modelReset, this, &MailListWidget::update_empty_state),
            connect(model, &QAbstractItemModel::layoutChanged, this, &MailListWidget::update_empty_state),
            connect(model, &QAbstractItemModel::rowsInserted, this, &MailListWidget::update_empty_state),
            connect(model, &QAbstractItemModel::rowsRemoved, this, &MailListWidget::update_empty_state)};
    }
    update_empty_state();
}

void MailListWidget::set_empty_text(const QString& text)
{
    m_empty_label->setText(text);
    update_empty_state();
}

void MailListWidget::update_empty_state()
{
    const bool empty = model() == nullptr || model()->rowCount() == 0;
    const bool shown = empty && !m_empty_label->text().isEmpty();
    m_empty_label->setGeometry(viewport()->rect());
    m_empty_label->setVisible(shown);
    setAccessibleDescription(shown ? m_empty_label->text() : QString());
}

void MailListWidget::resizeEvent(QResizeEvent* event)
{
    QListView::resizeEvent(event);
    m_empty_label->setGeometry(viewport()->rect());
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
