/*
 * Adds a menu entry that switches automatic start through the platform layer and takes its check
 * mark back when that fails.
 */
#include "gui/menus/autostart_entry.h"

#include "gui/common/ui_prompts.h"
#include "platform/autostart.h"

#include <QAction>
#include <QCoreApplication>
#include <QMenu>

namespace gui {

QAction* add_autostart_entry(QMenu* menu, QWidget* parent)
{
    auto* action = new QAction(platform::autostart_label(), parent);
    action->setCheckable(true);
    action->setChecked(platform::is_autostart_enabled());
    QObject::connect(action, &QAction::triggered, parent, [action, parent](bool checked) {
        try {
            platform::set_autostart(checked, QCoreApplication::applicationFilePath());
        } catch (const platform::AutostartError& e) {
            show_warning(parent, QStringLiteral("エラー"),
                         QStringLiteral("自動起動の設定に失敗しました:\n") + e.message());
            // setChecked emits toggled but not triggered, so putting the mark back does not run
            // this handler again.
            action->setChecked(!checked);
        }
    });
    menu->addAction(action);
    return action;
}

} // namespace gui
