#pragma once

#include <QList>
#include <optional>

class QWidget;

namespace gui {

class AppState;

// Moves the mails into the folder (empty: unsorted), then announces the change, also after a failure
// part-way (the mails moved so far stay moved). A store failure is shown in the error box over parent.
void move_mails_to_folder(QWidget* parent, AppState& state, const QList<qint64>& mail_ids,
                          std::optional<qint64> folder_id);

} // namespace gui
