#include "gui/sidebar/folder_tree_widget.h"

#include "gui/mail/mime_types.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QPainter>
#include <QResizeEvent>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTreeWidgetItemIterator>

namespace gui {

namespace {

// The application style sheet gives every tree item one text colour, which would hide the colours that
// sidebar rows carry (the account colour, the accent of unread counts, the grey of muted subfolders). A
// cell with a colour of its own is drawn by the style without its text, and the text is drawn over it in
// that colour, in the place the style gives it.
class RowColourDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const QVariant foreground = index.data(Qt::ForegroundRole);
        if (!foreground.canConvert<QBrush>()) {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        QStyleOptionViewItem cell(option);
        initStyleOption(&cell, index);
        const QWidget* widget = cell.widget;
        const QStyle* style = widget != nullptr ? widget->style() : QApplication::style();
        const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
        const QRect text_rect =
            style->subElementRect(QStyle::SE_ItemViewItemText, &cell, widget).adjusted(margin, 0, -margin, 0);
        const QString text = cell.text;
        cell.text.clear();
        style->drawControl(QStyle::CE_ItemViewItem, &cell, painter, widget);
        painter->save();
        painter->setFont(cell.font);
        painter->setPen(qvariant_cast<QBrush>(foreground).color());
        painter->drawText(text_rect, int(cell.displayAlignment) | Qt::TextSingleLine,
                          QFontMetrics(cell.font).elidedText(text, cell.textElideMode, text_rect.width()));
        painter->restore();
    }
};

} // namespace

FolderTreeWidget::FolderTreeWidget(QWidget* parent)
    : gui::ChosenRowsView<QTreeWidget>(parent)
{
    setAcceptDrops(true);
    setDropIndicatorShown(true);
    setDragDropMode(QAbstractItemView::DropOnly);
    setItemDelegate(new RowColourDelegate(this));
}

std::optional<QList<qint64>> FolderTreeWidget::parse_mail_ids(const QByteArray& payload)
{
    QList<qint64> ids;
    for (const QString& piece : QString::fromUtf8(payload).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        bool ok = false;
        const qint64 id = piece.toLongLong(&ok, 10);
        if (!ok)
            return std::nullopt;
        ids.append(id);
    }
    return ids;
}

std::optional<std::optional<qint64>> FolderTreeWidget::drop_target(const QTreeWidgetItem* item)
{
    const std::optional<gui::MailScope> scope = scope_of(item);
    if (!scope)
        return std::nullopt;
    if (scope->kind() == gui::MailScope::Kind::Folder)
        return std::optional<qint64>(scope->id());
    if (scope->kind() == gui::MailScope::Kind::Unsorted)
        return std::optional<qint64>();
    return std::nullopt;
}

std::optional<gui::MailScope> FolderTreeWidget::scope_of(const QTreeWidgetItem* item)
{
    if (item == nullptr)
        return std::nullopt;
    const QVariant kind = item->data(0, ScopeKindRole);
    if (!kind.isValid())
        return std::nullopt;
    const qint64 id = item->data(0, ScopeIdRole).toLongLong();
    switch (static_cast<gui::MailScope::Kind>(kind.toInt())) {
    case gui::MailScope::Kind::All:
        return gui::MailScope::all();
    case gui::MailScope::Kind::Unsorted:
        return gui::MailScope::unsorted();
    case gui::MailScope::Kind::Folder:
        return gui::MailScope::folder(id);
    case gui::MailScope::Kind::Account:
        return gui::MailScope::account(id);
    }
    return std::nullopt;
}

void FolderTreeWidget::set_scope(QTreeWidgetItem* item, const gui::MailScope& scope)
{
    item->setData(0, ScopeKindRole, static_cast<int>(scope.kind()));
    item->setData(0, ScopeIdRole, scope.id());
}

void FolderTreeWidget::dragEnterEvent(QDragEnterEvent* event)
{
    if (!event->mimeData()->hasFormat(MIME_MAIL_IDS)) {
        QTreeWidget::dragEnterEvent(event);
        return;
    }
    event->acceptProposedAction();
}

void FolderTreeWidget::dragMoveEvent(QDragMoveEvent* event)
{
    if (!event->mimeData()->hasFormat(MIME_MAIL_IDS)) {
        QTreeWidget::dragMoveEvent(event);
        return;
    }
    QTreeWidgetItem* item = itemAt(event->position().toPoint());
    if (!drop_target(item)) {
        event->ignore();
        return;
    }
    setCurrentItem(item);
    event->acceptProposedAction();
}

void FolderTreeWidget::dropEvent(QDropEvent* event)
{
    if (!event->mimeData()->hasFormat(MIME_MAIL_IDS)) {
        QTreeWidget::dropEvent(event);
        return;
    }
    const auto target = drop_target(itemAt(event->position().toPoint()));
    const auto ids = parse_mail_ids(event->mimeData()->data(MIME_MAIL_IDS));
    if (!target || !ids) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    Q_EMIT mail_dropped(*ids, *target);
}

// Qt's item views make the first row current when they gain the focus without a current row, except for
// a mouse focus: the focus is handed on as a mouse focus then, so that the list does not switch by itself.
int FolderTreeWidget::visible_rows() const
{
    int rows = 0;
    for (QTreeWidgetItemIterator it(const_cast<FolderTreeWidget*>(this), QTreeWidgetItemIterator::NotHidden);
         *it != nullptr; ++it) {
        bool shown = true;
        for (const QTreeWidgetItem* parent = (*it)->parent(); parent != nullptr; parent = parent->parent())
            shown = shown && parent->isExpanded();
        rows += shown ? 1 : 0;
    }
    return rows;
}

void FolderTreeWidget::update_density()
{
    const bool compact = property("compact").toBool();
    if (!compact && topLevelItemCount() > 0) {
        const int height = visualItemRect(topLevelItem(0)).height();
        if (height > 0)
            m_usual_row_height = height;
    }
    if (m_usual_row_height == 0)
        return;
    const bool wanted = visible_rows() * m_usual_row_height > viewport()->height();
    if (wanted == compact)
        return;
    setProperty("compact", wanted);
    style()->unpolish(this);
    style()->polish(this);
    doItemsLayout();
}

void FolderTreeWidget::resizeEvent(QResizeEvent* event)
{
    QTreeWidget::resizeEvent(event);
    update_density();
}

} // namespace gui
