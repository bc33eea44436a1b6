#pragma once

#include <QColor>
#include <QString>
#include <QWidget>
#include <functional>

class QLabel;
class QPushButton;

namespace gui {

// A small frameless pop-up in the bottom-right corner of the primary screen that tells about new mail
// and fades away by itself. Making one shows it at once, without taking the focus from the window the
// user is working in. It has no parent, closes itself 5.5 seconds later at the latest and destroys
// itself when closed (by its close button, by a click, by the end of the fade or by close()); a caller
// that wants to close it early holds it in a QPointer. Title and message are shown as plain text.
// GUI thread only.
class ToastNotification : public QWidget
{
    Q_OBJECT

public:
    static constexpr int WIDTH = 310;
    static constexpr int MARGIN = 12;          // inner margin, and distance from the available area
    static constexpr int FADE_DELAY_MS = 5000; // from showing to the start of the fade
    static constexpr int FADE_MS = 500;

    // on_click runs when the toast is clicked anywhere but on its close button, before it closes;
    // an empty function means no action.
    ToastNotification(const QString& title, const QString& message, std::function<void()> on_click = {});

    QLabel* title_label() const { return m_title; }
    QLabel* message_label() const { return m_message; }
    QPushButton* close_button() const { return m_close; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void take_colours();
    void build(const QString& title, const QString& message);
    void place();
    void start_fade();

    std::function<void()> m_on_click;
    QColor m_background;
    QColor m_outline;
    QLabel* m_title = nullptr;
    QLabel* m_message = nullptr;
    QPushButton* m_close = nullptr;
};

} // namespace gui
