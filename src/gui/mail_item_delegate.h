#pragma once

#include <QStyledItemDelegate>

// Paints a mail row with a bar in the account colour along its left edge.
class MailItemDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    static constexpr int BAR_WIDTH = 4;

    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
};
