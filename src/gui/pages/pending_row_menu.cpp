#include "gui/pages/pending_row_menu.h"

#include "gui/common/keyboard_menu.h"
#include "gui/common/ui_prompts.h"
#include "gui/pages/pending_page.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>

namespace gui {
namespace {

bool row_holds(const PendingPage::Row& row, const QWidget* widget)
{
    for (const QWidget* part :
         {static_cast<const QWidget*>(row.select), static_cast<const QWidget*>(row.sender),
          static_cast<const QWidget*>(row.subject), static_cast<const QWidget*>(row.count),
          static_cast<const QWidget*>(row.folder), static_cast<const QWidget*>(row.permit),
          static_cast<const QWidget*>(row.dismiss)}) {
        if (part != nullptr && (part == widget || part->isAncestorOf(widget)))
            return true;
    }
    // The cell that holds the two buttons belongs to the row too.
    return row.permit != nullptr && widget == row.permit->parentWidget();
}

class PendingRowMenu : public QObject
{
public:
    explicit PendingRowMenu(PendingPage* page)
        : QObject(page)
        , m_page(page)
    {
        // Key presses and context menu events that a row's controls leave unhandled reach the page.
        page->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != m_page)
            return false;
        if (event->type() == QEvent::KeyPress && is_menu_key(*static_cast<QKeyEvent*>(event))) {
            QWidget* focused = QApplication::focusWidget();
            if (focused == nullptr || !m_page->isAncestorOf(focused))
                return false;
            return open_for(focused, focused->mapToGlobal(QPoint(0, focused->height())));
        }
        if (event->type() == QEvent::ContextMenu) {
            const auto* menu_event = static_cast<QContextMenuEvent*>(event);
            // The Menu key's own event (on some platforms besides its key press) is handled above.
            if (menu_event->reason() == QContextMenuEvent::Keyboard)
                return true;
            return open_for(m_page->childAt(m_page->mapFromGlobal(menu_event->globalPos())),
                            menu_event->globalPos());
        }
        return false;
    }

private:
    // True when the widget is in a row and that row's menu ran.
    bool open_for(const QWidget* widget, const QPoint& global_pos)
    {
        if (widget == nullptr)
            return false;
        for (const PendingPage::Row& row : m_page->rows()) {
            if (!row_holds(row, widget))
                continue;
            QMenu menu(m_page);
            // The buttons may go with a refresh while the menu runs; a gone one is skipped.
            for (QPushButton* button : {row.permit, row.dismiss}) {
                QPointer<QPushButton> guarded_button(button);
                connect(menu.addAction(button->text()), &QAction::triggered, button, [guarded_button] {
                    if (guarded_button)
                        guarded_button->click();
                });
            }
            run_menu(menu, global_pos);
            return true;
        }
        return false;
    }

    PendingPage* m_page;
};

} // namespace

void enable_pending_row_menu(PendingPage* page)
{
    new PendingRowMenu(page);
}

} // namespace gui
