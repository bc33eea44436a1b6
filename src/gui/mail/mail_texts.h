#pragma once

#include "store/mails.h"
#include "timestamp/timestamp.h"

#include <QString>

// Texts shown for a mail in the reading pane and the detail dialog.
namespace gui {

// The subject, or "（件名なし）" when it is empty or missing.
QString subject_text(const store::MailRow& mail);
// "From: {name}  <{address}>", or "From: {address}" without a name.
QString sender_text(const store::MailRow& mail);
// The received time as "YYYY-MM-DD HH:MM", the wall clock as the mail wrote it.
QString short_received(const timestamp::Timestamp& received_at);
// The received day as "YYYY-MM-DD", as the mail list and the search results show it.
QString received_day(const timestamp::Timestamp& received_at);
// Where on the server the mail was found, for mail not found in INBOX:
// "サーバーの迷惑メールフォルダにありました" for the junk folder (special use \Junk), else the folder
// named. Empty for INBOX.
QString mailbox_note(const store::MailRow& mail);
// The plain body, or "（本文なし）" when it is empty or missing.
QString plain_body_text(const store::MailRow& mail);

// The "mailto:" URL that answers the sender: "Re: " is put before a subject that does not begin with
// "re:" in any case; address and subject are percent-encoded over UTF-8, keeping A-Z a-z 0-9 _ . - ~ /.
QString reply_url(const QString& to_address, const QString& subject);

} // namespace gui
