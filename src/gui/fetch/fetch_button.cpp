/*
 * Gives FetchButton its own accessible interface, so that a screen reader can press the main part
 * as well as open the menu. The constructor registers make_accessible() with Qt once per process;
 * Qt then asks it for an interface by class name, and the returned object turns action names into
 * calls on the button.
 */
#include "gui/fetch/fetch_button.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QMenu>

namespace gui {
namespace {

class FetchButtonAccessible : public QAccessibleWidget
{
public:
    explicit FetchButtonAccessible(FetchButton* button)
        : QAccessibleWidget(button, QAccessible::ButtonMenu)
    {
    }

    QString text(QAccessible::Text kind) const override
    {
        // An accessible name set on the widget wins; without one the visible button text is given.
        if (kind == QAccessible::Name && widget()->accessibleName().isEmpty())
            return button()->text();
        return QAccessibleWidget::text(kind);
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.pressed = button()->isDown();
        state.hasPopup = true;
        return state;
    }

    QStringList actionNames() const override
    {
        QStringList names;
        if (widget()->isEnabled())
            names << pressAction() << showMenuAction();
        return names + QAccessibleWidget::actionNames();
    }

    void doAction(const QString& action) override
    {
        if (!widget()->isEnabled())
            return;
        if (action == pressAction())
            button()->click();
        else if (action == showMenuAction())
            button()->showMenu();
        else
            QAccessibleWidget::doAction(action);
    }

private:
    FetchButton* button() const { return static_cast<FetchButton*>(widget()); }
};

QAccessibleInterface* make_accessible(const QString& class_name, QObject* object)
{
    // Qt asks with the object's own class name first and then with those of its bases, so a null
    // answer only passes the request on.
    if (class_name == QLatin1String("gui::FetchButton") && object != nullptr && object->isWidgetType())
        return new FetchButtonAccessible(static_cast<FetchButton*>(object));
    return nullptr;
}

} // namespace

FetchButton::FetchButton(QWidget* parent)
    : QToolButton(parent)
{
    static const bool installed = [] {
        QAccessible::installFactory(make_accessible);
        return true;
    }();
    Q_UNUSED(installed);
}

} // namespace gui
