/*
 * Keeps a label's outcome in a dynamic property that serves both the style sheet and the code.
 * show_result writes the state's name there, and result_state reads it back through the same
 * state_name table, so the label itself is the only record.
 */
#include "gui/common/result_label.h"

#include <QLabel>
#include <QStyle>

namespace gui {

namespace {

constexpr auto PROPERTY = "resultState";

const char* state_name(ResultState state)
{
    switch (state) {
    case ResultState::Missing:
        return "missing";
    case ResultState::Running:
        return "running";
    case ResultState::Ok:
        return "ok";
    case ResultState::Failed:
        return "failed";
    case ResultState::Neutral:
        // Neutral has the empty name.
        break;
    }
    return "";
}

} // namespace

void make_result_label(QLabel* label)
{
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
}

void show_result(QLabel* label, const QString& text, ResultState state)
{
    label->setText(text);
    label->setProperty(PROPERTY, QString::fromLatin1(state_name(state)));
    // A property selector is matched when the style polishes the widget.
    label->style()->unpolish(label);
    label->style()->polish(label);
}

ResultState result_state(const QLabel* label)
{
    // A label that show_result never touched has no such property; its name reads as empty,
    // matches no state in the loop and gives Neutral.
    const QString name = label->property(PROPERTY).toString();
    for (ResultState state :
         {ResultState::Missing, ResultState::Running, ResultState::Ok, ResultState::Failed}) {
        if (name == QLatin1String(state_name(state)))
            return state;
    }
    return ResultState::Neutral;
}

} // namespace gui
