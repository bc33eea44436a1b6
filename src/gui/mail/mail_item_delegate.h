#pragma once

#include <QStyledItemDelegate>

namespace gui {

// Paints a mail row with a bar in the account colour along its left edge. A row is never wider than the
// view's viewport: longer lines are elided at its width ("…") instead of widening the list, so that the
// list needs no horizontal scroll bar whatever the length of its rows.
class MailItemDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    static constexpr int BAR_WIDTH = 4;

    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

} // namespace gui
