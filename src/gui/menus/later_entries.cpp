/*
 * Appends the entries in list order; the actions and separators it creates belong to the menu.
 */
#include "gui/menus/later_entries.h"

#include <QMenu>

namespace gui {

void add_later_entries(QMenu* menu, const QStringList& labels)
{
    for (const QString& label : labels) {
        if (label.isEmpty())
            menu->addSeparator();
        else
            menu->addAction(label)->setEnabled(false);
    }
}

} // namespace gui
