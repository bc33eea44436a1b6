/*
 * Sets the object name, read as Latin-1, that style sheet rules select; the parent owns the
 * button.
 */
#include "gui/common/named_button.h"

#include <QPushButton>

namespace gui {

QPushButton* named_button(const QString& text, const char* object_name, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QString::fromLatin1(object_name));
    return button;
}

} // namespace gui
