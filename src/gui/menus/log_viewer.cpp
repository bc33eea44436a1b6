/*
 * Shows the tail of the application log in a modal, read-only window. show_app_log reads the whole
 * file, decodes it and passes it through last_lines, and the dialog keeps the shortened text for
 * display and copying. The dialog scrolls to the end twice, once when built and again when shown.
 */
#include "gui/menus/log_viewer.h"

#include "gui/common/ui_font.h"
#include "gui/common/ui_prompts.h"
#include "shell/paths.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>

namespace gui {

namespace {

QFont log_font()
{
    QFont font(fixed_font_family());
    font.setStyleHint(QFont::TypeWriter);
    font.setPointSize(9);
    return font;
}

} // namespace

// Walks back one line end per round and returns everything after the last one found. For
// "a\nb\nc\n" with count 2, the final line end is skipped, the next ones back are at 3 and 1, and
// the text from 2 on, "b\nc\n", is returned. A count of 0 gives an empty text, and a text with
// fewer lines comes back whole.
QString last_lines(const QString& text, int count)
{
    qsizetype start = text.size();
    // A final line end closes the last line; it does not open another one.
    qsizetype pos = text.endsWith(u'\n') ? text.size() - 1 : text.size();
    for (int lines = 0; lines < count; ++lines) {
        // Qt reads a start position of -1 as the last character, so without the check on pos a
        // text that begins with a line end would be searched again from its end.
        const qsizetype newline = pos > 0 ? text.lastIndexOf(u'\n', pos - 1) : -1;
        start = newline + 1;
        if (newline < 0)
            break;
        pos = newline;
    }
    return text.mid(start);
}

LogViewerDialog::LogViewerDialog(const QString& text, QWidget* parent)
    : QDialog(parent)
    , m_text(text)
{
    setWindowTitle(QStringLiteral("アプリログ（末尾 %1 行）").arg(KEPT_LINES));
    setMinimumSize(760, 520);
    m_view = new QPlainTextEdit(this);
    m_view->setReadOnly(true);
    // The application's style sheet names the same family in its logView rule (application_stylesheet);
    // the font set here holds without a sheet, and its fixed-pitch hint guides the sheet's fallback.
    m_view->setObjectName(QStringLiteral("logView"));
    m_view->setFont(log_font());
    m_view->setAccessibleName(QStringLiteral("アプリログ"));
    m_view->setPlainText(text);

    auto* copy = new QPushButton(QStringLiteral("全文コピー"), this);
    connect(copy, &QPushButton::clicked, this, [this] { QGuiApplication::clipboard()->setText(m_text); });
    auto* close_button = new QPushButton(QStringLiteral("閉じる"), this);
    connect(close_button, &QPushButton::clicked, this, &QDialog::close);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(copy);
    buttons->addWidget(close_button);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_view, 1);
    layout->addLayout(buttons);
    scroll_to_end();
}

void LogViewerDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    scroll_to_end(); // the viewport's height is known only now
}

void LogViewerDialog::scroll_to_end()
{
    m_view->moveCursor(QTextCursor::End);
    m_view->ensureCursorVisible();
    m_view->verticalScrollBar()->setValue(m_view->verticalScrollBar()->maximum());
}

void show_app_log(QWidget* parent)
{
    const QString path = QDir::cleanPath(shell::log_path());
    QFile file(path);
    if (!file.exists()) {
        show_information(parent, QStringLiteral("アプリログ"),
                         QStringLiteral("ログファイルが見つかりません。"));
        return;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        show_critical(parent, QStringLiteral("エラー"),
                      QStringLiteral("ログの読み込みに失敗しました:\n%1").arg(file.errorString()));
        return;
    }
    const QByteArray bytes = file.readAll();
    // readAll returns whatever it got before a failure, so only the error state tells a partial
    // read from a complete one.
    if (file.error() != QFileDevice::NoError) {
        show_critical(parent, QStringLiteral("エラー"),
                      QStringLiteral("ログの読み込みに失敗しました:\n%1").arg(file.errorString()));
        return;
    }
    LogViewerDialog dialog(last_lines(QString::fromUtf8(bytes), LogViewerDialog::KEPT_LINES), parent);
    run_dialog(dialog);
}

} // namespace gui
