#pragma once

class QAbstractItemView;
class QKeyEvent;

namespace gui {

// Shift+F10 or the Menu key: the keys that ask for the focused widget's context menu.
bool is_menu_key(const QKeyEvent& event);

// Lets the keyboard open the context menu of a list or tree that builds its menu on
// customContextMenuRequested: Shift+F10 and the Menu key ask for it at the current row (scrolled into
// view), as a right click on that row would; without a current row, at the top of the list with no row
// under it. The mouse's right click is left as it is.
void enable_keyboard_menu(QAbstractItemView* view);

} // namespace gui
