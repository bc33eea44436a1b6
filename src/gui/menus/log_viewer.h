#pragma once

#include <QDialog>
#include <QString>

class QPlainTextEdit;

namespace gui {

// The tail of the application log, read-only, scrolled to the newest line, with a button that copies
// the shown text whole.
class LogViewerDialog : public QDialog
{
    Q_OBJECT

public:
    static constexpr int KEPT_LINES = 500;

    LogViewerDialog(const QString& text, QWidget* parent = nullptr);

    QString text() const { return m_text; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void scroll_to_end();

    QString m_text;
    QPlainTextEdit* m_view = nullptr;
};

// The last `count` lines of the text, each with its own line end.
QString last_lines(const QString& text, int count);

// Reads the current log file (not its rotated backups) as UTF-8, undecodable bytes becoming U+FFFD, and
// shows its last lines modally; a missing file or a read failure is reported in a box instead.
void show_app_log(QWidget* parent);

} // namespace gui
