/*
 * Draws the account bar and leaves the rest of the row to the standard delegate, which gets a
 * narrower rectangle. Rows without a colour are painted across their full width.
 */
#include "gui/mail_item_delegate.h"

#include "gui/mail_list_model.h"

#include <QPainter>

void MailItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const
{
    const QString color = index.data(MailListModel::AccountColorRole).toString();
    if (color.isEmpty()) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    QStyleOptionViewItem shifted(option);
    // Only the left edge moves: a row from x = 0 with width 280 is painted from x = 4 with width
    // 276.
    shifted.rect.adjust(BAR_WIDTH, 0, 0, 0);
    QStyledItemDelegate::paint(painter, shifted, index);
    painter->save();
    painter->fillRect(QRect(option.rect.left(), option.rect.top(), BAR_WIDTH, option.rect.height()),
                      QColor(color));
    painter->restore();
}
