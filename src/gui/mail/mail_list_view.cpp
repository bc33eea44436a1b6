#include "gui/mail/mail_list_view.h"

#include <QDrag>
#include <QLabel>
#include <QMimeData>

namespace gui {

MailListView::MailListView(QWidget* parent)
    : gui::ChosenRowsView<QListView>(parent)
{
    // Ctrl and Shift add to the selection; a drag carries every selected row.
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    // The style sheet's rows, selection and focus ring for the mail list.
    setObjectName(QStringLiteral("mailList"));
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

void MailListView::setModel(QAbstractItemModel* model)
{
    for (const QMetaObject::Connection& connection : std::as_const(m_model_connections))
        disconnect(connection);
    m_model_connections.clear();
    QListView::setModel(model);
    if (model != nullptr) {
        m_model_connections = {
            connect(model, &QAbstractItemModel::modelReset, this, &MailListView::update_empty_state),
            connect(model, &QAbstractItemModel::layoutChanged, this, &MailListView::update_empty_state),
            connect(model, &QAbstractItemModel::rowsInserted, this, &MailListView::update_empty_state),
            connect(model, &QAbstractItemModel::rowsRemoved, this, &MailListView::update_empty_state)};
    }
    update_empty_state();
}

void MailListView::set_empty_text(const QString& text)
{
    m_empty_label->setText(text);
    update_empty_state();
}

void MailListView::update_empty_state()
{
    const bool empty = model() == nullptr || model()->rowCount() == 0;
    const bool shown = empty && !m_empty_label->text().isEmpty();
    m_empty_label->setGeometry(viewport()->rect());
    m_empty_label->setVisible(shown);
    setAccessibleDescription(shown ? m_empty_label->text() : QString());
}

void MailListView::resizeEvent(QResizeEvent* event)
{
    QListView::resizeEvent(event);
    m_empty_label->setGeometry(viewport()->rect());
}

void MailListView::startDrag(Qt::DropActions)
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

} // namespace gui
