/*
 * Lays out one numbered circle and caption per step and marks them as done, current or future. The
 * constructor fills two parallel lists, and set_current walks both by index to restyle every
 * label; until its first call no label has a state.
 */
#include "gui/wizard/step_indicator.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QStyle>
#include <QVBoxLayout>

namespace gui {

namespace {

// Qt does not re-evaluate style sheet rules when a dynamic property changes, so without unpolish
// and polish the label would keep its former look.
void set_step_state(QLabel* label, const char* state)
{
    label->setProperty("step", QString::fromLatin1(state));
    label->style()->unpolish(label);
    label->style()->polish(label);
}

} // namespace

StepIndicator::StepIndicator(const QStringList& captions, QWidget* parent)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("wizardHeader"));
    setFixedHeight(72);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(24, 0, 24, 0);
    layout->setSpacing(0);
    for (int i = 0; i < captions.size(); ++i) {
        // A dash goes only between steps, so five captions get four. Its stretch of 1 lets the
        // dashes share the spare width.
        if (i > 0) {
            auto* separator = new QLabel(QStringLiteral("—"), this);
            separator->setObjectName(QStringLiteral("stepSeparator"));
            separator->setAlignment(Qt::AlignCenter);
            layout->addWidget(separator, 1);
        }
        auto* column = new QVBoxLayout;
        column->setSpacing(4);
        column->setAlignment(Qt::AlignCenter);
        auto* circle = new QLabel(QString::number(i + 1), this);
        circle->setObjectName(QStringLiteral("stepCircle"));
        circle->setAlignment(Qt::AlignCenter);
        circle->setFixedSize(28, 28);
        auto* caption = new QLabel(captions[i], this);
        caption->setObjectName(QStringLiteral("stepCaption"));
        caption->setAlignment(Qt::AlignCenter);
        column->addWidget(circle, 0, Qt::AlignHCenter);
        column->addWidget(caption, 0, Qt::AlignHCenter);
        layout->addLayout(column);
        m_circles.append(circle);
        m_captions.append(caption);
    }
}

// With step 2 of five, indices 0 and 1 become "done", 2 "current", 3 and 4 "future". The value is
// not range-checked: -1 marks all as future, and one past the end marks all as done.
void StepIndicator::set_current(int step)
{
    m_current = step;
    for (int i = 0; i < m_circles.size(); ++i) {
        const char* state = i < step ? "done" : i == step ? "current" : "future";
        set_step_state(m_circles[i], state);
        set_step_state(m_captions[i], state);
    }
}

} // namespace gui
