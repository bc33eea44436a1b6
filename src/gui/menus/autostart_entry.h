#pragma once

class QAction;
class QMenu;
class QWidget;

namespace gui {

// Adds the checkable automatic-start entry to the menu. Its check mark shows the state found now;
// later it follows only the user's own switching. A switch that fails is reported in a warning box
// (with `parent`) and the check mark goes back.
QAction* add_autostart_entry(QMenu* menu, QWidget* parent);

} // namespace gui
