/*
 * Turns a listing row into a QListWidget item. The constructor copies id, read state and folder
 * and builds the text once, so a later change in the store does not reach the item by itself;
 * mark_read() updates only the read flag and the font.
 */
#include "gui/mail_list_item.h"

#include "gui/icons.h"
#include "gui/main_window_constants.h"

#include <QFont>

namespace {

QString _sender_of(const store::MailRow& mail)
{
    // A missing and an empty name are treated alike: the address stands in.
    if (mail.sender_name && !mail.sender_name->isEmpty())
        return *mail.sender_name;
    return mail.sender_address;
}

} // namespace

MailListItem::MailListItem(const store::MailRow& mail, QListWidget* parent)
    : QListWidgetItem(parent, ItemType)
    , m_mail_id(mail.id)
    , m_is_read(mail.is_read != 0)
    , m_folder_id(mail.folder_id)
{
    setIcon(_color_dot(mail.account_color, 12));
    setData(MAIL_ROLE_ACCOUNT_COLOR, mail.account_color);
    setText(text_for(mail));
    setToolTip(QStringLiteral("受信先: %1").arg(mail.account_email));
    QFont row_font = font();
    row_font.setBold(!m_is_read);
    setFont(row_font);
}

void MailListItem::mark_read()
{
    m_is_read = true;
    QFont row_font = font();
    row_font.setBold(false);
    setFont(row_font);
}

QString MailListItem::text_for(const store::MailRow& mail)
{
    const QString sender = _sender_of(mail);
    const QString date = mail.received_at.left(10);
    // Without a sender the line is the date alone, with no leading blanks.
    const QString line1 = sender.isEmpty() ? date : sender + QStringLiteral("   ") + date;
    QString line2 = mail.subject && !mail.subject->isEmpty() ? *mail.subject : QStringLiteral("（件名なし）");
    if (mail.folder_name && !mail.folder_name->isEmpty())
        line2 += QStringLiteral("   [%1]").arg(*mail.folder_name);
    return line1 + QLatin1Char('\n') + line2;
}

MailListItem* as_mail_item(QListWidgetItem* item)
{
    // The type number is all that justifies the cast below, so no other item class may use
    // ItemType.
    if (item == nullptr || item->type() != MailListItem::ItemType)
        return nullptr;
    return static_cast<MailListItem*>(item);
}
