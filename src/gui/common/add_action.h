#pragma once

#include <QAction>
#include <QMenu>
#include <QString>
#include <utility>

// Creates an action with the label and parent, connects its triggered signal to the slot (a member
// function pointer of the parent's class or any callable; the parent is the connection's context),
// adds it to the menu and returns it.
namespace gui {

template <typename Receiver, typename Slot>
QAction* add_action(const QString& label, Receiver* parent, QMenu* menu, Slot&& slot)
{
    auto* action = new QAction(label, parent);
    QObject::connect(action, &QAction::triggered, parent, std::forward<Slot>(slot));
    menu->addAction(action);
    return action;
}

} // namespace gui
