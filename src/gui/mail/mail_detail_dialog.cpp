/*
 * Builds a dialog for one mail entirely in the constructor; the row is not kept, so later changes
 * to the mail do not show. The texts come from the mail_texts helpers and go into the widgets as
 * plain text, so markup in a subject or body is displayed and not interpreted.
 */
#include "gui/mail/mail_detail_dialog.h"

#include "gui/mail/mail_texts.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>

namespace gui {

namespace {

QLabel* plain_label(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(parent);
    // By default a QLabel guesses whether its text is rich; with the format fixed, a subject such
    // as "<b>x</b>" stays literal.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    return label;
}

} // namespace

MailDetailDialog::MailDetailDialog(const store::MailRow& mail, QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(gui::subject_text(mail));
    setMinimumSize(660, 520);
    setAttribute(Qt::WA_DeleteOnClose);

    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(4);
    auto* subject = plain_label(gui::subject_text(mail), this);
    subject->setObjectName(QStringLiteral("mailSubject"));
    subject->setWordWrap(true);
    layout->addWidget(subject);
    auto* from = plain_label(gui::sender_text(mail), this);
    from->setObjectName(QStringLiteral("fromLabel"));
    layout->addWidget(from);
    auto* date = plain_label(QStringLiteral("Date: %1").arg(gui::short_received(mail.received_at)), this);
    date->setObjectName(QStringLiteral("dateLabel"));
    layout->addWidget(date);
    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    layout->addWidget(line);
    auto* body = new QTextEdit(this);
    body->setReadOnly(true);
    body->setAcceptRichText(false);
    body->setPlainText(gui::plain_body_text(mail));
    // The stretch of 1 gives the body the extra height when the dialog grows.
    layout->addWidget(body, 1);
    auto* close = new QPushButton(QStringLiteral("閉じる"), this);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    layout->addWidget(close, 0, Qt::AlignRight);
}

} // namespace gui
