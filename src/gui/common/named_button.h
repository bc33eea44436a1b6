#pragma once

#include <QString>

class QPushButton;
class QWidget;

namespace gui {

// A push button with its style-sheet class ("primaryBtn", "secondaryBtn", ...) as object name.
QPushButton* named_button(const QString& text, const char* object_name, QWidget* parent);

} // namespace gui
