#pragma once

#include "store/mails.h"

#include <QWidget>

class QLabel;
class QPushButton;

namespace gui {

// The reading pane's header: account badge, reply button, subject, sender and date. Every text from the
// mail is shown as plain text.
class MailHeaderWidget : public QWidget
{
    Q_OBJECT

public:
    explicit MailHeaderWidget(QWidget* parent = nullptr);

    void set_mail(const store::MailRow& mail);

    QLabel* account_badge() const { return m_badge; }
    QLabel* subject_label() const { return m_subject; }
    QLabel* from_label() const { return m_from; }
    QLabel* date_label() const { return m_date; }
    // Where on the server the mail was found; hidden for INBOX.
    QLabel* mailbox_label() const { return m_mailbox; }
    QPushButton* reply_button() const { return m_reply; }

Q_SIGNALS:
    void reply_requested(const QString& address, const QString& subject);

private:
    QLabel* m_badge;
    QLabel* m_subject;
    QLabel* m_from;
    QLabel* m_date;
    QLabel* m_mailbox;
    QPushButton* m_reply;
    QString m_reply_address;
    QString m_reply_subject;
};

} // namespace gui
