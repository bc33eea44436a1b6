#pragma once

#include <QStringList>

class QMenu;

namespace gui {

// Adds entries whose work is still to come as disabled actions, so that the user sees where they will
// be; an empty label adds a separator.
void add_later_entries(QMenu* menu, const QStringList& labels);

} // namespace gui
