#include "gui/tray/toast_notification.h"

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

QString name(const QColor& colour)
{
    return colour.name(QColor::HexRgb);
}

} // namespace

ToastNotification::ToastNotification(const QString& title, const QString& message,
                                     std::function<void()> on_click)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
    , m_on_click(std::move(on_click))
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_DeleteOnClose);
    // A toast must never take the keyboard from the window the user is typing in.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setWindowTitle(title);
    take_colours();
    build(title, message);
    place();
    show();
    QTimer::singleShot(FADE_DELAY_MS, this, &ToastNotification::start_fade);
}

void ToastNotification::take_colours()
{
    const shell::AppearanceSettings settings = shell::load_appearance_settings();
    const bool dark = shell::is_dark(settings);
    const shell::Palette& palette = shell::palette(dark);
    m_background = QColor(QLatin1String(palette.surface));
    m_outline = QColor(QLatin1String(palette.border));
    m_accent = QColor(settings.accent_color);
    m_title_colour = QColor(shell::font_colour(settings, dark));
    m_message_colour = QColor(QLatin1String(palette.muted));
}

void ToastNotification::build(const QString& title, const QString& message)
{
    // The toast's colours follow the settings of the moment it is made, so they are set on its own
    // widgets rather than taken from the application style sheet.
    auto* accent_bar = new QFrame(this);
    accent_bar->setFixedWidth(4);
    accent_bar->setStyleSheet(QStringLiteral("background: %1; border-radius: 2px;").arg(name(m_accent)));

    m_title = new QLabel(title, this);
    m_title->setTextFormat(Qt::PlainText);
    m_title->setStyleSheet(
        QStringLiteral("color: %1; font-weight: bold; background: transparent;").arg(name(m_title_colour)));

    m_message = new QLabel(message, this);
    m_message->setTextFormat(Qt::PlainText);
    m_message->setWordWrap(true);
    m_message->setStyleSheet(
        QStringLiteral("color: %1; font-size: 8pt; background: transparent;").arg(name(m_message_colour)));

    m_close = new QPushButton(QStringLiteral("✕"), this);
    m_close->setFixedSize(18, 18);
    m_close->setFocusPolicy(Qt::NoFocus);
    m_close->setStyleSheet(QStringLiteral("QPushButton { background: transparent; color: %1; border: none; "
                                          "padding: 0px; min-width: 0px; }"
                                          "QPushButton:hover { color: %2; }")
                               .arg(name(m_message_colour), name(m_title_colour)));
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
    resize(WIDTH, std::max(for_width > 0 ? for_width : sizeHint().height(), minimumSizeHint().height()));
    // The compositor may ignore the position (Wayland places windows itself); the toast then shows
    // wherever it puts it, and still fades and closes.
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr)
        return;
    const QRect area = screen->availableGeometry();
    move(area.x() + area.width() - width() - MARGIN, area.y() + area.height() - height() - MARGIN);
}

void ToastNotification::start_fade()
{
    if (!isVisible())
        return; // closed meanwhile; its deletion is only pending
    auto* fade = new QPropertyAnimation(this, "windowOpacity", this);
    fade->setDuration(FADE_MS);
    fade->setStartValue(1.0);
    fade->setEndValue(0.0);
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
    painter.drawRoundedRect(QRectF(0.5, 0.5, width() - 1, height() - 1), CORNER_RADIUS, CORNER_RADIUS);
}

void ToastNotification::mousePressEvent(QMouseEvent* event)
{
    event->accept();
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
