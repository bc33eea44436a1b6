/*
 * Turns the fields of a stored mail into the texts that the interface shows, and builds the mailto
 * link for a reply. The functions keep no state and change nothing in the row. Optional fields
 * that are missing or empty get a fallback, so callers need no check of their own.
 */
#include "gui/mail/mail_texts.h"

#include "mail/mailbox_name.h"

#include <QByteArray>

namespace gui {

QString subject_text(const store::MailRow& mail)
{
    return mail.subject && !mail.subject->isEmpty() ? *mail.subject : QStringLiteral("（件名なし）");
}

QString sender_text(const store::MailRow& mail)
{
    if (mail.sender_name && !mail.sender_name->isEmpty())
        return QStringLiteral("From: %1  <%2>").arg(*mail.sender_name, mail.sender_address);
    return QStringLiteral("From: %1").arg(mail.sender_address);
}

// A stored value that is no timestamp is shown as its text always was: T read as a space, cut to length.
QString short_received(const timestamp::Timestamp& received_at)
{
    if (!received_at.is_valid()) {
        QString text = received_at.to_stored();
        text.replace(QLatin1Char('T'), QLatin1Char(' '));
        // Sixteen characters reach to the minutes: "2024-13-45T09:30:00" is shown as "2024-13-45
        // 09:30".
        return text.left(16);
    }
    QString text = received_day(received_at);
    // A value with a date only stays a bare date instead of claiming midnight.
    if (received_at.has_time())
        text += QLatin1Char(' ') + received_at.time().toString(QStringLiteral("HH:mm"));
    return text;
}

QString received_day(const timestamp::Timestamp& received_at)
{
    // Ten characters are the length of "yyyy-MM-dd", so such a value takes no more room than a
    // real date.
    if (!received_at.is_valid())
        return received_at.to_stored().left(10);
    return received_at.date().toString(QStringLiteral("yyyy-MM-dd"));
}

QString mailbox_note(const store::MailRow& mail)
{
    // An empty result means there is nothing to note: the mailbox is unknown or is the inbox, in
    // any letter case.
    if (mail.mailbox.isEmpty() || mail.mailbox.compare(store::INBOX_MAILBOX, Qt::CaseInsensitive) == 0)
        return {};
    // The mailbox's use is tested before its name, so a junk mailbox gets this note whatever the
    // server calls it.
    if (mail.mailbox_use.compare(QStringLiteral("\\Junk"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("サーバーの迷惑メールフォルダにありました");
    return QStringLiteral("サーバーのフォルダ「%1」にありました")
        .arg(mail::mailbox_display_name(mail.mailbox.toUtf8()));
}

QString plain_body_text(const store::MailRow& mail)
{
    return mail.body && !mail.body->isEmpty() ? *mail.body : QStringLiteral("（本文なし）");
}

QString reply_url(const QString& to_address, const QString& subject)
{
    // "RE: Offer" stays as it is, while "Offer" becomes "Re: Offer"; an empty subject gives "Re:
    // ".
    const QString reply_subject = subject.startsWith(QLatin1String("re:"), Qt::CaseInsensitive)
                                      ? subject
                                      : QStringLiteral("Re: ") + subject;
    // QByteArray keeps the RFC 3986 unreserved set (letters, digits, "-", ".", "_", "~") and writes
    // upper-case hex digits; "/" is the one extra character kept.
    const QByteArray address = to_address.toUtf8().toPercentEncoding("/");
    // Encoding keeps "&", "?" and "#" in a subject from being read as parts of the link: "Re: A&B"
    // becomes "Re%3A%20A%26B". The result is pure ASCII, so fromLatin1 loses nothing.
    const QByteArray encoded_subject = reply_subject.toUtf8().toPercentEncoding("/");
    return QStringLiteral("mailto:") + QString::fromLatin1(address) + QStringLiteral("?subject=") +
           QString::fromLatin1(encoded_subject);
}

} // namespace gui
