#pragma once

#include <QFocusEvent>
#include <QMouseEvent>

namespace gui {

// An item view whose current row changes only by the user's own choice: a left click or the keyboard.
// Qt's item views make the first row current when they gain the focus without a current row (a box or a
// menu closing, Tab), except for a mouse focus, so such a focus is handed on as a mouse focus. The right
// button only opens the context menu (the view's context-menu request, which acts on the row under the
// pointer): it neither selects nor makes a row current, and starts no drag.
template <class View> class ChosenRowsView : public View
{
public:
    using View::View;

protected:
    void focusInEvent(QFocusEvent* event) override
    {
        if (this->currentIndex().isValid() || event->reason() == Qt::MouseFocusReason) {
            View::focusInEvent(event);
            return;
        }
        QFocusEvent as_mouse(event->type(), Qt::MouseFocusReason);
        View::focusInEvent(&as_mouse);
    }

    void mousePressEvent(QMouseEvent* event) override
    {
        if (event->button() == Qt::RightButton)
            event->accept();
        else
            View::mousePressEvent(event);
    }

    void mouseMoveEvent(QMouseEvent* event) override
    {
        if (event->buttons() == Qt::RightButton)
            event->accept();
        else
            View::mouseMoveEvent(event);
    }

    void mouseReleaseEvent(QMouseEvent* event) override
    {
        if (event->button() == Qt::RightButton)
            event->accept();
        else
            View::mouseReleaseEvent(event);
    }
};

} // namespace gui
