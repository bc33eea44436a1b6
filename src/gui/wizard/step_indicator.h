#pragma once

#include <QFrame>
#include <QList>

class QLabel;

namespace gui {

// The wizard's header: one numbered circle with its caption per step, done steps green, the current one
// blue and bold, later ones grey. The colours come from the style sheet through the "step" property.
class StepIndicator : public QFrame
{
    Q_OBJECT

public:
    explicit StepIndicator(const QStringList& captions, QWidget* parent = nullptr);

    // step counts from 0.
    void set_current(int step);
    int current() const { return m_current; }
    QLabel* circle(int step) const { return m_circles.value(step); }
    QLabel* caption(int step) const { return m_captions.value(step); }

private:
    QList<QLabel*> m_circles;
    QList<QLabel*> m_captions;
    int m_current = -1;
};

} // namespace gui
