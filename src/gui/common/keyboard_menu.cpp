#include "gui/common/keyboard_menu.h"

#include <QAbstractItemView>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <algorithm>

namespace gui {
namespace {

class KeyboardMenu : public QObject
{
public:
    explicit KeyboardMenu(QAbstractItemView* view)
        : QObject(view)
        , m_view(view)
    {
        view->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != m_view)
            return false;
        if (event->type() == QEvent::KeyPress && is_menu_key(*static_cast<QKeyEvent*>(event))) {
            open_at_current_row();
            return true;
        }
        // Some platforms turn the Menu key into a context menu event at the mouse pointer besides the key
        // press; the key press above opens the menu at the row, so that event goes.
        if (event->type() == QEvent::ContextMenu &&
            static_cast<QContextMenuEvent*>(event)->reason() == QContextMenuEvent::Keyboard)
            return true;
        return false;
    }

private:
    void open_at_current_row()
    {
        const QModelIndex current = m_view->currentIndex();
        QPoint pos(-1, -1); // on no row
        if (current.isValid()) {
            m_view->scrollTo(current);
            const QRect row = m_view->visualRect(current);
            // Inside the row, so that the menu is the row's; near its start, where the eye is.
            pos = QPoint(row.left() + std::min(row.width() / 2, 24), row.center().y());
        }
        // Positions of this signal are the viewport's for every item view.
        Q_EMIT m_view->customContextMenuRequested(pos);
    }

    QAbstractItemView* m_view;
};

} // namespace

bool is_menu_key(const QKeyEvent& event)
{
    const Qt::KeyboardModifiers modifiers = event.modifiers() & ~Qt::KeypadModifier;
    return (event.key() == Qt::Key_Menu && modifiers == Qt::NoModifier) ||
           (event.key() == Qt::Key_F10 && modifiers == Qt::ShiftModifier);
}

void enable_keyboard_menu(QAbstractItemView* view)
{
    new KeyboardMenu(view);
}

} // namespace gui
