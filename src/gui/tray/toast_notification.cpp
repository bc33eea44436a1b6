/*
 * Builds, places, shows and finally fades a self-deleting pop-up. The constructor runs the whole
 * set-up, and after that timers and mouse events drive it. A single-shot timer starts an opacity
 * animation whose end closes the window, while the close button or a click closes it sooner. All
 * these ways meet in close(), and the delete-on-close attribute then destroys the object.
 */
#include "gui/tray/toast_notification.h"

#include "gui/common/appearance_access.h"
#include "log/log_categories.h"
#include "shell/appearance.h"

#include <QEasingCurve>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLoggingCategory>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <exception>

namespace gui {

namespace {

constexpr qreal CORNER_RADIUS = 8;

} // namespace

ToastNotification::ToastNotification(const QString& title, const QString& message,
                                     std::function<void()> on_click)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
    , m_on_click(std::move(on_click))
{
    // Leaves the corners outside the painted rounded rectangle see-through.
    setAttribute(Qt::WA_TranslucentBackground);
    // The object is deleted after close(), so it must be created with new.
    setAttribute(Qt::WA_DeleteOnClose);
    // A toast must never take the keyboard from the window the user is typing in.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setWindowTitle(title);
    // The order matters: the colours must be set before the first paint, and place() measures the
    // layout that build() installs.
    take_colours();
    build(title, message);
    place();
    show();
    // With the toast as the timer's context object, a toast destroyed early is not called back.
    QTimer::singleShot(FADE_DELAY_MS, this, &ToastNotification::start_fade);
}

void ToastNotification::take_colours()
{
    // The theme the application style sheet was built for, which draws the parts on this surface.
    const shell::Palette& palette = shell::palette(dark_theme());
    m_background = QColor(QLatin1String(palette.surface));
    m_outline = QColor(QLatin1String(palette.border));
}

void ToastNotification::build(const QString& title, const QString& message)
{
    // The parts on the painted surface take their looks from the application style sheet, by name.
    auto* accent_bar = new QFrame(this);
    accent_bar->setObjectName(QStringLiteral("toastAccent"));
    accent_bar->setFixedWidth(4);

    m_title = new QLabel(title, this);
    m_title->setObjectName(QStringLiteral("toastTitle"));
    m_title->setTextFormat(Qt::PlainText);

    m_message = new QLabel(message, this);
    m_message->setObjectName(QStringLiteral("toastMessage"));
    m_message->setTextFormat(Qt::PlainText);
    m_message->setWordWrap(true);

    m_close = new QPushButton(QStringLiteral("✕"), this);
    m_close->setObjectName(QStringLiteral("toastClose"));
    m_close->setFixedSize(18, 18);
    m_close->setFocusPolicy(Qt::NoFocus);
    connect(m_close, &QPushButton::clicked, this, &QWidget::close);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    texts->setContentsMargins(0, 0, 0, 0);
    texts->addWidget(m_title);
    texts->addWidget(m_message);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(MARGIN, MARGIN, MARGIN, MARGIN);
    row->setSpacing(10);
    row->addWidget(accent_bar);
    row->addLayout(texts, 1);
    row->addWidget(m_close, 0, Qt::AlignTop);
}

void ToastNotification::place()
{
    setFixedWidth(WIDTH);
    layout()->activate();
    const int for_width = heightForWidth(WIDTH);
    // heightForWidth() is -1 when the layout's height does not depend on its width; the size hint
    // is used then. The minimum hint is a lower bound in both cases.
    resize(WIDTH, std::max(for_width > 0 ? for_width : sizeHint().height(), minimumSizeHint().height()));
    // The compositor may ignore the position (Wayland places windows itself); the toast then shows
    // wherever it puts it, and still fades and closes.
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr)
        return;
    const QRect area = screen->availableGeometry();
    // For an available area of 1920 x 1040 at (0, 0) and a toast 80 high, x is 1920 - 310 - 12 =
    // 1598 and y is 1040 - 80 - 12 = 948.
    move(area.x() + area.width() - width() - MARGIN, area.y() + area.height() - height() - MARGIN);
}

void ToastNotification::start_fade()
{
    if (!isVisible())
        return; // closed meanwhile; its deletion is only pending
    // The animation is a child of the toast, so closing the toast during the fade destroys it too.
    auto* fade = new QPropertyAnimation(this, "windowOpacity", this);
    fade->setDuration(FADE_MS);
    fade->setStartValue(1.0);
    fade->setEndValue(0.0);
    // The fade starts slowly: halfway, at 250 ms, the opacity is still 1 - 0.5 * 0.5 = 0.75.
    fade->setEasingCurve(QEasingCurve::InQuad);
    connect(fade, &QPropertyAnimation::finished, this, &QWidget::close);
    fade->start();
}

void ToastNotification::paintEvent(QPaintEvent* /*event*/)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(m_outline, 1));
    painter.setBrush(m_background);
    // The half-pixel inset puts the 1-pixel outline on whole pixels: at width 310 the path runs
    // from 0.5 to 309.5 and the pen covers 0 to 310.
    painter.drawRoundedRect(QRectF(0.5, 0.5, width() - 1, height() - 1), CORNER_RADIUS, CORNER_RADIUS);
}

void ToastNotification::mousePressEvent(QMouseEvent* event)
{
    event->accept();
    // The click handler may destroy this toast, for instance by ending the tray icon that deletes
    // it; the pointer is null then and close() is not called on a dead object.
    const QPointer<ToastNotification> self(this);
    if (m_on_click) {
        try {
            m_on_click();
        } catch (const std::exception& e) {
            qCWarning(lc_notification, "通知のクリック処理に失敗しました: %s", e.what());
        } catch (...) {
            qCWarning(lc_notification, "通知のクリック処理に失敗しました");
        }
    }
    if (self)
        close();
}

} // namespace gui
