/*
 * Runs the modal questions, notices, file and colour dialogs, menus and error boxes of the
 * interface. The calls that would open a window first look at a handler shared by the whole
 * process: when one is set it gets the request and its answer is used, otherwise the Qt dialog
 * runs and blocks until it is closed. Dismissed inputs come back as an empty optional, so callers
 * need not know which way was taken. Errors are written to the log first and then go through the
 * same critical notice, unless a counter of open quiet scopes holds the box back. The handlers and
 * the counter are plain statics without a lock.
 */
#include "gui/common/ui_prompts.h"

#include "log/log_categories.h"
#include "store/store_error.h"

#include <QColorDialog>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QInputDialog>
#include <QMenu>
#include <QMessageBox>
#include <QStandardPaths>
#include <algorithm>

namespace gui {
namespace {

// Built on first use and returned by reference, so the setter assigns to the same object that the
// prompts test. A default-constructed function tests false, which means the real dialogs run until
// a handler is set.
PromptHandler& prompt_handler()
{
    static PromptHandler handler;
    return handler;
}

MenuHandler& menu_handler()
{
    static MenuHandler handler;
    return handler;
}

// The width a window needs to show its whole title in the title bar: the text in a bold font a fifth
// larger than the window's (title bars draw larger than the contents), and the icon and three buttons.
int title_bar_width(const QWidget& window, const QString& title)
{
    QFont font = window.font();
    font.setBold(true);
    // A title set in 10 points is measured in bold 12 points.
    font.setPointSizeF(font.pointSizeF() * 1.2);
    constexpr int ICON_AND_BUTTONS = 140;
    return QFontMetrics(font).horizontalAdvance(title) + ICON_AND_BUTTONS;
}

DialogHandler& dialog_handler()
{
    static DialogHandler handler;
    return handler;
}

// Message boxes guess rich text by default; names and addresses from mail must show as typed.
int run_box(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text,
            QMessageBox::StandardButtons buttons,
            QMessageBox::StandardButton default_button = QMessageBox::NoButton)
{
    // The box lives on the stack and exec blocks, so it is gone before the caller goes on, and the
    // parent never has to delete it.
    QMessageBox box(icon, title, text, buttons, parent);
    box.setTextFormat(Qt::PlainText);
    if (default_button != QMessageBox::NoButton)
        box.setDefaultButton(default_button);
    return box.exec();
}

// Shared by ask_yes_no and ask_delete, which differ only in the default button.
bool ask_question(QWidget* parent, const QString& title, const QString& text, bool no_by_default)
{
    if (prompt_handler()) {
        Prompt prompt{PromptKind::Question, title, text, QString(), QString()};
        prompt.no_by_default = no_by_default;
        // An empty optional compares unequal to the text, so a cancelled prompt counts as No, like
        // any answer other than exactly "yes".
        return prompt_handler()(prompt) == QStringLiteral("yes");
    }
    // No is the only button with the reject meaning, so Escape and closing the box give No
    // whichever button is the default.
    return run_box(parent, QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No,
                   no_by_default ? QMessageBox::No : QMessageBox::Yes) == QMessageBox::Yes;
}

void notice(QWidget* parent, PromptKind kind, const QString& title, const QString& text)
{
    if (prompt_handler()) {
        // A notice has no answer, so whatever the handler returns is dropped.
        prompt_handler()({kind, title, text, QString(), QString()});
        return;
    }
    // Any kind other than Information and Warning falls through to the critical icon; the callers
    // here pass only the three notice kinds.
    const QMessageBox::Icon icon = kind == PromptKind::Information ? QMessageBox::Information
                                   : kind == PromptKind::Warning   ? QMessageBox::Warning
                                                                   : QMessageBox::Critical;
    run_box(parent, icon, title, text, QMessageBox::Ok);
}

} // namespace

void set_prompt_handler(PromptHandler handler)
{
    prompt_handler() = std::move(handler);
}

void set_menu_handler(MenuHandler handler)
{
    menu_handler() = std::move(handler);
}

void set_dialog_handler(DialogHandler handler)
{
    dialog_handler() = std::move(handler);
}

void show_information(QWidget* parent, const QString& title, const QString& text)
{
    notice(parent, PromptKind::Information, title, text);
}

void show_warning(QWidget* parent, const QString& title, const QString& text)
{
    notice(parent, PromptKind::Warning, title, text);
}

void show_critical(QWidget* parent, const QString& title, const QString& text)
{
    notice(parent, PromptKind::Critical, title, text);
}

bool ask_yes_no(QWidget* parent, const QString& title, const QString& text)
{
    return ask_question(parent, title, text, false);
}

bool ask_delete(QWidget* parent, const QString& title, const QString& text)
{
    return ask_question(parent, title, text, true);
}

std::optional<QString> ask_text(QWidget* parent, const QString& title, const QString& label,
                                const QString& initial)
{
    if (prompt_handler())
        return prompt_handler()({PromptKind::TextInput, title, label, initial, QString()});
    QInputDialog dialog(parent);
    dialog.setWindowTitle(title);
    dialog.setLabelText(label);
    dialog.setTextValue(initial);
    // Long titles ("フォルダを作成して振り分ける") would be cut short by a box as narrow as its label. The
    // box's layout sets its minimum size itself, so the width is given as its size.
    dialog.ensurePolished();
    const QSize hint = dialog.sizeHint();
    // Only the width grows. With a hint 200 wide and a title measuring 260, the box becomes 260 +
    // 140 = 400 wide; a hint of 500 would stay 500.
    dialog.resize(std::max(hint.width(), title_bar_width(dialog, title)), hint.height());
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    // Accepting an empty field gives an optional that holds an empty string, which differs from
    // cancel; callers that need text must check for it.
    return dialog.textValue();
}

std::optional<QString> ask_save_path(QWidget* parent, const QString& title, const QString& proposed_name,
                                     const QString& filter, FileFolder start)
{
    // A bare "a.csv" becomes a path inside the start folder, while an absolute path is kept. The
    // handler below gets the name as the caller gave it and the resulting folder separately.
    const QString proposed = QDir::isRelativePath(proposed_name)
                                 ? QDir(user_folder(start)).filePath(proposed_name)
                                 : proposed_name;
    if (prompt_handler())
        return prompt_handler()(
            {PromptKind::SaveFile, title, proposed_name, QString(), QFileInfo(proposed).absolutePath()});
    const QString path = QFileDialog::getSaveFileName(parent, title, proposed, filter);
    // Qt reports a cancelled file dialog as an empty string.
    if (path.isEmpty())
        return std::nullopt;
    return path;
}

QString user_folder(FileFolder folder)
{
    QString path =
        QStandardPaths::writableLocation(folder == FileFolder::Downloads ? QStandardPaths::DownloadLocation
                                                                         : QStandardPaths::DocumentsLocation);
    // QDir takes an empty path as the working directory, so the files would otherwise be proposed
    // there.
    if (path.isEmpty())
        path = QDir::homePath();
    return path;
}

QString documents_file(const QString& file_name)
{
    return QDir(user_folder(FileFolder::Documents)).filePath(file_name);
}

std::optional<QString> ask_open_path(QWidget* parent, const QString& title, const QString& filter)
{
    const QString folder = user_folder(FileFolder::Documents);
    if (prompt_handler())
        return prompt_handler()({PromptKind::OpenFile, title, filter, QString(), folder});
    const QString path = QFileDialog::getOpenFileName(parent, title, folder, filter);
    if (path.isEmpty())
        return std::nullopt;
    return path;
}

std::optional<QString> ask_colour(QWidget* parent, const QString& title, const QString& initial)
{
    // Starts invalid. A cancelled colour dialog and an unreadable answer also leave it invalid, so
    // the one check below covers both branches.
    QColor colour;
    if (prompt_handler()) {
        const std::optional<QString> answer =
            prompt_handler()({PromptKind::Colour, title, initial, QString(), QString()});
        if (!answer)
            return std::nullopt;
        colour = QColor::fromString(*answer);
    } else {
        colour = QColorDialog::getColor(QColor::fromString(initial), parent, title);
    }
    if (!colour.isValid())
        return std::nullopt;
    // The name form normalises the answer: "red" comes back as "#ff0000".
    return colour.name();
}

QAction* run_menu(QMenu& menu, const QPoint& global_pos)
{
    // The action is triggered before this returns, so slots connected to it have already run when
    // the caller sees the pointer.
    if (menu_handler()) {
        QAction* chosen = menu_handler()(menu);
        if (chosen != nullptr)
            chosen->trigger(); // as QMenu::exec does for the chosen entry
        return chosen;
    }
    return menu.exec(global_pos);
}

int run_dialog(QDialog& dialog)
{
    if (dialog_handler())
        return dialog_handler()(dialog);
    return dialog.exec();
}

QString error_text(const std::exception& e)
{
    // The pointer form of the cast gives null for other exceptions instead of throwing. It works
    // only while the reference still names the thrown object, so callers must catch by reference.
    if (const auto* store_error = dynamic_cast<const store::StoreError*>(&e))
        return store_error->message();
    return QString::fromUtf8(e.what());
}

namespace {
// A counter rather than a flag, so that scopes can nest: with two open, the end of the inner one
// leaves 1 and errors stay quiet.
int quiet_error_scopes = 0;
}

QuietErrors::QuietErrors(bool active)
    : m_active(active)
{
    // An inactive scope does not count. The choice is kept in m_active so that the destructor
    // takes back exactly what was added here.
    if (m_active)
        ++quiet_error_scopes;
}

QuietErrors::~QuietErrors()
{
    if (m_active)
        --quiet_error_scopes;
}

QString log_text(const std::exception& e)
{
    if (const auto* store_error = dynamic_cast<const store::StoreError*>(&e))
        return store_error->log_text();
    return QString::fromUtf8(e.what());
}

void show_error(QWidget* parent, const std::exception& e)
{
    // Logged before the box opens, because the box blocks until the user closes it, and logged in
    // quiet scopes too. The log gets log_text, the user the error_text.
    qCCritical(lc_main_window).noquote() << log_text(e);
    if (quiet_error_scopes == 0)
        show_critical(parent, QStringLiteral("エラー"), error_text(e));
}

void show_error(QWidget* parent, const QString& text)
{
    qCCritical(lc_main_window).noquote() << text;
    // Tests the same counter as the overload for exceptions, so a quiet scope covers both.
    if (quiet_error_scopes == 0)
        show_critical(parent, QStringLiteral("エラー"), text);
}

} // namespace gui
