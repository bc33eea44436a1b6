/*
 * Fills the widget with one centred label that puts the given page title into a fixed
 * not-yet-available message.
 */
#include "gui/pages/page_placeholder.h"

#include <QLabel>
#include <QVBoxLayout>

PagePlaceholder::PagePlaceholder(const QString& title, QWidget* parent)
    : QWidget(parent)
{
    auto* label = new QLabel(QStringLiteral("「%1」は今後のバージョンで利用できます。").arg(title), this);
    label->setObjectName(QStringLiteral("mutedHint"));
    label->setAlignment(Qt::AlignCenter);
    (new QVBoxLayout(this))->addWidget(label);
}
