#pragma once

#include "gui/page.h"

#include <QMenuBar>

namespace gui {

class AppState;

// The window's menu bar: the pages, the notification settings, the settings export and import by scope,
// the contact import from other mail programs, automatic start, the receive log, the log viewer,
// printing, the update check and the about box.
class MainMenuBar : public QMenuBar
{
    Q_OBJECT

public:
    // The state is told about the data that a settings import adds.
    explicit MainMenuBar(AppState& state, QWidget* parent = nullptr);

public Q_SLOTS:
    // Runs the notification settings dialog modally.
    void open_notification_settings();

Q_SIGNALS:
    void page_requested(Page page);
    void print_requested();
    // The contact import from another mail program; the window runs it over its state.
    void mailer_import_requested();

private:
    void build_transfer_menus(QMenu* settings);

    AppState& m_state;
};

} // namespace gui
