#pragma once

#include <QString>
#include <QWidget>
#include <functional>

class QLabel;
class QPushButton;
class QShortcut;
class QTimer;

namespace gui {

// A passing offer in the status bar to take back the change just made (a permit, a dismissal): what was
// done and a 元に戻す button, shown for SHOWN_MS after each offer. A new offer replaces the one shown, so
// only the last change can be taken back. The button, or Ctrl+Z in the window while the offer is shown,
// runs the undo once and ends the offer; so does nothing at all, once the time is up. GUI thread only.
class UndoOffer : public QWidget
{
    Q_OBJECT

public:
    static constexpr int SHOWN_MS = 10000;

    // `shown_ms`: how long each offer stays.
    explicit UndoOffer(QWidget* parent = nullptr, int shown_ms = SHOWN_MS);

    // Shows `text` beside the button; `undo` runs when the user takes the change back. It catches what
    // it calls itself (guarded), as it runs from the button's slot.
    void offer(const QString& text, std::function<void()> undo);
    bool is_offered() const { return static_cast<bool>(m_undo); }

    QLabel* label() const { return m_label; }
    QPushButton* button() const { return m_button; }

public Q_SLOTS:
    // Runs the offered undo and ends the offer; nothing when none is offered.
    void take_back();
    void withdraw();

private:
    QLabel* m_label = nullptr;
    QPushButton* m_button = nullptr;
    QShortcut* m_shortcut = nullptr;
    QTimer* m_timer = nullptr;
    std::function<void()> m_undo;
};

} // namespace gui
