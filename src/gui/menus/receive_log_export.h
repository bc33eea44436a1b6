#pragma once

class QWidget;

namespace gui {

// Asks for a path (proposing "受信ログ_{yyyyMMdd}.csv" in the documents folder), writes the CSV log of
// all stored mail there through a temporary file and reports the number of mails, or the failure.
void export_receive_log(QWidget* parent);

} // namespace gui
