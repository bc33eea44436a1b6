#pragma once

#include <QString>

class QWidget;

namespace gui {

// The about box's text: the program's name and version and what it does.
QString about_text();

// Shows the about box modally.
void show_about(QWidget* parent);

} // namespace gui
