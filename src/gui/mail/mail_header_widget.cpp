/*
 * Shows one mail row at a time in a fixed set of labels and offers a reply button. The constructor
 * builds the widgets and the layout once; set_mail then overwrites the texts, the badge colour and
 * the remembered reply address and subject. A click on the button emits those remembered values,
 * so reply_requested speaks of the mail set last.
 */
#include "gui/mail/mail_header_widget.h"

#include "gui/mail/mail_texts.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace gui {

namespace {

// The account badge: the account's own colour in a rounded box under the label's text. The colour is
// data, not a theme value, so the badge paints it rather than the style sheet.
class BadgeLabel : public QLabel
{
public:
    using QLabel::QLabel;

    void set_fill(const QColor& colour)
    {
        m_fill = colour;
        // QLabel knows nothing of m_fill, so a new colour with the same text would not be drawn
        // without this.
        update();
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        {
            // The inner block ends this painter before QLabel opens its own, as a widget takes one
            // active painter at a time. The box comes first so that the text lies on top.
            QPainter painter(this);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(Qt::NoPen);
            painter.setBrush(m_fill);
            painter.drawRoundedRect(QRectF(rect()), 4, 4);
        }
        QLabel::paintEvent(event);
    }

private:
    QColor m_fill;
};

QLabel* plain_label(QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

} // namespace

MailHeaderWidget::MailHeaderWidget(QWidget* parent)
    : QWidget(parent)
    , m_badge(new BadgeLabel(this))
    , m_subject(plain_label(this))
    , m_from(plain_label(this))
    , m_date(plain_label(this))
    , m_mailbox(plain_label(this))
    , m_reply(new QPushButton(QStringLiteral("メインメーラーで返信"), this))
{
    m_badge->setObjectName(QStringLiteral("accountBadge"));
    // The badge is not made by plain_label, so its format is set here.
    m_badge->setTextFormat(Qt::PlainText);
    m_reply->setFixedHeight(28);
    m_subject->setObjectName(QStringLiteral("mailSubject"));
    m_subject->setWordWrap(true);
    m_from->setObjectName(QStringLiteral("fromLabel"));
    m_date->setObjectName(QStringLiteral("dateLabel"));
    m_mailbox->setObjectName(QStringLiteral("mailboxNote"));
    m_mailbox->hide();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 4);
    layout->setSpacing(4);
    auto* top = new QHBoxLayout;
    top->addWidget(m_badge);
    top->addStretch();
    top->addWidget(m_reply);
    layout->addLayout(top);
    layout->addWidget(m_subject);
    auto* sender_row = new QHBoxLayout;
    sender_row->addWidget(m_from);
    sender_row->addStretch();
    sender_row->addWidget(m_date);
    layout->addLayout(sender_row);
    layout->addWidget(m_mailbox);
    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    layout->addWidget(line);

    // The members are read at the click, so this one connection serves whichever mail is set
    // later.
    connect(m_reply, &QPushButton::clicked, this,
            [this] { Q_EMIT reply_requested(m_reply_address, m_reply_subject); });
}

void MailHeaderWidget::set_mail(const store::MailRow& mail)
{
    m_reply_address = mail.sender_address;
    // The reply carries the stored subject, empty when there is none, not the text that
    // subject_text makes for the label.
    m_reply_subject = mail.subject.value_or(QString());
    m_subject->setText(gui::subject_text(mail));
    m_from->setText(gui::sender_text(mail));
    m_date->setText(gui::short_received(mail.received_at));
    const QString note = gui::mailbox_note(mail);
    m_mailbox->setText(note);
    m_mailbox->setVisible(!note.isEmpty());
    m_badge->setText(mail.account_email);
    // The cast holds because the constructor creates m_badge as a BadgeLabel. The class has no
    // Q_OBJECT, so qobject_cast is no option.
    static_cast<BadgeLabel*>(m_badge)->set_fill(QColor::fromString(mail.account_color));
}

} // namespace gui
