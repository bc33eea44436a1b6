/*
 * Draws the account bar beside the standard row and caps the row's width hint. Both methods leave
 * the real work to QStyledItemDelegate and adjust only its rectangle or its result.
 */
#include "gui/mail/mail_item_delegate.h"

#include "gui/mail/mail_list_model.h"

#include <QAbstractItemView>
#include <QPainter>
#include <algorithm>

namespace gui {

void MailItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const
{
    const QString color = index.data(MailListModel::AccountColorRole).toString();
    // A row without an account colour keeps its full width and gets no bar.
    if (color.isEmpty()) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    QStyleOptionViewItem shifted(option);
    // A row starting at x = 2 is drawn from x = 6, which leaves 2 to 5 for the bar.
    shifted.rect.adjust(BAR_WIDTH, 0, 0, 0);
    QStyledItemDelegate::paint(painter, shifted, index);
    painter->save();
    painter->fillRect(QRect(option.rect.left(), option.rect.top(), BAR_WIDTH, option.rect.height()),
                      QColor(color));
    painter->restore();
}

QSize MailItemDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QSize hint = QStyledItemDelegate::sizeHint(option, index);
    if (const auto* view = qobject_cast<const QAbstractItemView*>(option.widget)) {
        // The view's own spacing around the row counts toward the width it needs.
        const int spacing = 2 * (view->property("spacing").toInt());
        // A viewport of 240 with a spacing of 2 caps the hint at 236; the lower bound of 1 keeps
        // the width positive in a tiny view.
        hint.setWidth(std::min(hint.width(), std::max(1, view->viewport()->width() - spacing)));
    }
    return hint;
}

} // namespace gui
