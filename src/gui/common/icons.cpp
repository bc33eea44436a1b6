/*
 * Draws small icons in code: each function fills a pixmap, paints on it and wraps it in a QIcon.
 */
#include "gui/common/icons.h"

#include "gui/common/appearance_access.h"

#include <QFont>
#include <QPainter>
#include <QPixmap>

namespace gui {

QIcon make_app_icon()
{
    QPixmap pixmap(32, 32);
    pixmap.fill(QColor(gui::accent_color()));
    QPainter painter(&pixmap);
    QFont font(QStringLiteral("Yu Gothic UI"), 18);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(pixmap.rect(), Qt::AlignCenter, QStringLiteral("T"));
    // Painting ends before the pixmap is handed to the icon.
    painter.end();
    return QIcon(pixmap);
}

QIcon color_dot(const QString& color, int size)
{
    QPixmap pixmap(size, size);
    // A new pixmap's content is undefined, so the corners around the dot must be cleared first.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(color));
    painter.drawEllipse(0, 0, size, size);
    painter.end();
    return QIcon(pixmap);
}

} // namespace gui
