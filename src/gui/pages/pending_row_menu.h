#pragma once

namespace gui {

class PendingPage;

// A context menu for the rows of the pending page, with the row's own actions (permit, dismiss) by the
// texts of its buttons: opened by a right click anywhere on a row, and by Shift+F10 or the Menu key
// while one of the row's controls has the focus (at that control). Choosing an entry clicks the row's
// button, so the menu does exactly what the button does.
void enable_pending_row_menu(PendingPage* page);

} // namespace gui
