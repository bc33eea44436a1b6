#pragma once

#include <QPoint>
#include <QString>
#include <exception>
#include <functional>
#include <optional>

class QAction;
class QDialog;
class QMenu;
class QWidget;

// The modal questions and notices of the main window and its panes. Every one goes through here, so
// that one place decides how they are shown and tests can answer them without a nested event loop.
namespace gui {

enum class PromptKind {
    Information,
    Warning,
    Critical,
    Question,  // Yes/No; the answer is "yes" or anything else
    TextInput, // single-line text; the answer is the text, or empty optional for cancel
    SaveFile,  // save-file dialog; the answer is the path, or empty optional for cancel
    OpenFile,  // open-file dialog; the answer is the path, or empty optional for cancel
    Colour,    // colour dialog; text is the initial colour; the answer is a colour name, or empty for cancel
};

// The user's folder a file dialog opens in when the caller proposes no folder of its own: exports and
// imports in the documents folder, attachments (files that came from outside) in the downloads folder.
enum class FileFolder {
    Documents,
    Downloads,
};

struct Prompt
{
    PromptKind kind;
    QString title;
    QString text;    // message, label of the input, proposed file name, or the open dialog's filter
    QString initial; // pre-filled text of an input
    QString folder;  // the folder a save or open dialog opens in; empty for the other kinds
    // A question whose default button is No: Return or a hurried click must not delete anything.
    bool no_by_default = false;
};

// Answers a prompt instead of showing it: for questions "yes"/"no", for inputs the text or empty.
using PromptHandler = std::function<std::optional<QString>(const Prompt&)>;
// Chooses a menu entry instead of running the menu; null for "nothing chosen".
using MenuHandler = std::function<QAction*(QMenu&)>;
// Plays the user's part in a dialog of the window's own instead of running it; gives the dialog's result
// (QDialog::Accepted or Rejected).
using DialogHandler = std::function<int(QDialog&)>;

void set_prompt_handler(PromptHandler handler); // empty restores the real dialogs
void set_menu_handler(MenuHandler handler);
void set_dialog_handler(DialogHandler handler); // empty restores QDialog::exec

void show_information(QWidget* parent, const QString& title, const QString& text);
void show_warning(QWidget* parent, const QString& title, const QString& text);
void show_critical(QWidget* parent, const QString& title, const QString& text);
// A Yes/No question whose default button is Yes.
bool ask_yes_no(QWidget* parent, const QString& title, const QString& text);
// A Yes/No question before something is deleted: the default button is No (いいえ), so Return or Escape
// keeps what was there. True only for Yes.
bool ask_delete(QWidget* parent, const QString& title, const QString& text);
std::optional<QString> ask_text(QWidget* parent, const QString& title, const QString& label,
                                const QString& initial = QString());
// A path to write, proposed as proposed_name: an absolute path opens the dialog in its own folder, a bare
// name in the user's folder start (never the working directory, which is nothing the user chose).
std::optional<QString> ask_save_path(QWidget* parent, const QString& title, const QString& proposed_name,
                                     const QString& filter = QString(),
                                     FileFolder start = FileFolder::Documents);
// The user's documents or downloads folder; the home directory when the platform names none.
QString user_folder(FileFolder folder);
// The file name in the user's documents folder: the name a save dialog proposes.
QString documents_file(const QString& file_name);
// An existing file to read, chosen with the name filter (for example "CSV ファイル (*.csv)"); the dialog
// opens in the user's documents folder.
std::optional<QString> ask_open_path(QWidget* parent, const QString& title, const QString& filter);

// A colour chosen in the colour dialog, opened on initial: its name as "#rrggbb" (lower-case digits), or
// empty when the user cancels or the answer is no valid colour.
std::optional<QString> ask_colour(QWidget* parent, const QString& title, const QString& initial);

// Runs the menu modally at the global position; the chosen action or null.
QAction* run_menu(QMenu& menu, const QPoint& global_pos);

// Runs the dialog modally; its result.
int run_dialog(QDialog& dialog);

// The error box shared by every slot that calls the core: writes an ERROR line with the error's text
// and shows it in a critical box titled "エラー" (only the line while a QuietErrors scope is open).
void show_error(QWidget* parent, const std::exception& e);
// The same for an error's text that was caught elsewhere (a part without widgets).
void show_error(QWidget* parent, const QString& text);

// While one lives, show_error only logs: for work that the timer started, where nobody waits for a box
// and a store that stays broken would open one after the other. GUI thread only.
class QuietErrors
{
public:
    explicit QuietErrors(bool active = true);
    ~QuietErrors();
    QuietErrors(const QuietErrors&) = delete;
    QuietErrors& operator=(const QuietErrors&) = delete;

private:
    bool m_active;
};

// The text of an error: the store's message when it is a store error, else what().
QString error_text(const std::exception& e);
// The text of an error for the log: for a store error its message with SQLite's own text, else what().
QString log_text(const std::exception& e);

} // namespace gui
