#pragma once

#include <QString>

class QWidget;

namespace gui {

class AppState;

// Which part of the settings one export or import carries.
enum class TransferScope {
    All,        // everything below
    Folders,    // the folders with their sender assignments and keyword rules
    Whitelist,  // the whitelist entries and the subject keywords
    Accounts,   // the accounts, without passwords
    Appearance, // the look and the notification settings (config.json)
};

// The scope's word in a proposed file name: "all", "folders", "whitelist", "accounts" or "appearance".
QString scope_word(TransferScope scope);
// The scope's name in the import messages: "一括", "フォルダ設定", "ホワイトリスト設定", "メール設定",
// "外観・通知設定".
QString scope_label(TransferScope scope);

// Asks for a path (proposing "tsugumipost_{scope}_{yyyyMMdd}.json" in the documents folder), writes the
// scope's settings there through a temporary file and reports the counts, or the failure, in a box.
void export_settings_file(QWidget* parent, TransferScope scope);

// Asks for a settings file, checks that it is a version-1 document, keeps only the scope's sections,
// asks for confirmation and adds what is missing. Once the import has committed, the sidebar and the
// list are rebuilt (and added accounts announced) and the result is shown whatever follows; mail is re-sorted
// off the GUI thread only when the imported data holds routing input (whitelist entries, folders,
// assignments or rules), and a failure of that re-sort is reported on its own when it has ended. GUI
// thread only.
void import_settings_file(QWidget* parent, AppState& state, TransferScope scope);

} // namespace gui
