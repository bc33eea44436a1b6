#pragma once

#include "gui/page.h"

#include <QMenuBar>

namespace gui {

// The window's menu bar. The entries whose targets exist (the pages, the notification settings,
// printing) work; the file operations, the log viewer, automatic start, the update check and the about
// box are still to come and stand in their places as disabled entries.
class MainMenuBar : public QMenuBar
{
    Q_OBJECT

public:
    explicit MainMenuBar(QWidget* parent = nullptr);

public Q_SLOTS:
    // Runs the notification settings dialog modally.
    void open_notification_settings();

Q_SIGNALS:
    void page_requested(Page page);
    void print_requested();
    // The contact import from another mail program; the window runs it over its state.
    void mailer_import_requested();
};

} // namespace gui
