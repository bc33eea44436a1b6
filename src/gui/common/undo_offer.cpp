#include "gui/common/undo_offer.h"

#include "gui/common/named_button.h"

#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QTimer>
#include <utility>

namespace gui {

UndoOffer::UndoOffer(QWidget* parent, int shown_ms)
    : QWidget(parent)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    m_label = new QLabel(this);
    m_label->setTextFormat(Qt::PlainText); // names an address from mail
    row->addWidget(m_label);
    m_button = named_button(QStringLiteral("元に戻す"), "secondaryBtn", this);
    m_button->setAccessibleName(QStringLiteral("元に戻す"));
    row->addWidget(m_button);
    connect(m_button, &QPushButton::clicked, this, &UndoOffer::take_back);
    // A shortcut of a hidden widget does not fire: Ctrl+Z means something only while the offer shows,
    // and a text field with the focus keeps its own Ctrl+Z.
    m_shortcut = new QShortcut(QKeySequence::Undo, this);
    connect(m_shortcut, &QShortcut::activated, this, &UndoOffer::take_back);
    m_timer = new QTimer(this);
    m_timer->setSingleShot(true);
    m_timer->setInterval(shown_ms);
    connect(m_timer, &QTimer::timeout, this, &UndoOffer::withdraw);
    hide();
}

void UndoOffer::offer(const QString& text, std::function<void()> undo)
{
    m_undo = std::move(undo);
    m_label->setText(text);
    m_button->setAccessibleDescription(text);
    show();
    m_timer->start();
}

void UndoOffer::take_back()
{
    if (!m_undo)
        return;
    // Ended first: the undo may show an error box, and its event loop must not offer it again.
    const std::function<void()> undo = std::exchange(m_undo, {});
    withdraw();
    undo();
}

void UndoOffer::withdraw()
{
    m_timer->stop();
    m_undo = {};
    m_label->clear();
    hide();
}

} // namespace gui
