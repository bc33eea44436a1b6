#pragma once

#include "mail/header_fields.h"
#include "mail/mail_message.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <memory>
#include <optional>
#include <utility>

// Turning raw Internet messages into the text, flags and attachments the program stores and shows.
// Stateless functions; each call parses on its own, so the fetch thread and the GUI thread may call at the
// same time. Nothing here throws on malformed input: parsing never fails, unknown charsets are read as
// UTF-8 (with a WARNING line) and undecodable bytes become U+FFFD.
namespace mail {

// One attachment of a message; built fresh on every call.
struct Attachment
{
    QString filename;     // RFC 2047-decoded; "attachment" when the part names none
    QString content_type; // lower-case "type/subtype"
    QByteArray data;      // content with the transfer encoding undone; empty for an attached message
};

// A message parsed by the MIME parser in its lenient mode. Malformed structure is accepted silently;
// nesting is walked as deep as the parser built it, and parts past the 10,000th are not entered. Of
// several Content-Type fields in one header the first decides the part.
class ParsedMessage
{
public:
    explicit ParsedMessage(const QByteArray& raw);
    ~ParsedMessage();
    ParsedMessage(ParsedMessage&&) noexcept;
    ParsedMessage& operator=(ParsedMessage&&) noexcept;
    ParsedMessage(const ParsedMessage&) = delete;
    ParsedMessage& operator=(const ParsedMessage&) = delete;

    // The first top-level field of that name as it stands (folding kept, leading white space and the
    // final line break removed); null when there is none.
    std::optional<QByteArray> header(const char* name) const;

    struct Impl;
    const Impl& impl() const { return *m_impl; }

private:
    std::unique_ptr<Impl> m_impl;
};

// Splits a decoded From text at its first "<...>": (display name, address). The name is trimmed and
// stripped of double quotes at both ends; without brackets the whole trimmed text is the address.
std::pair<QString, QString> extract_address(const QString& from);

// Splits a From value as it stands in the message: the address comes from the undecoded value, where a
// "<" inside a quoted string or a comment does not count, and only the display name is then decoded. A
// name that carries "<boss@example.com>", quoted or in an encoded word, cannot pose as that address.
// Escape sequences and double-byte runs of a raw ISO-2022-JP name are text, not syntax.
// Gives (display name, address).
std::pair<QString, QString> split_sender(const QByteArray& from_value);

// The plain body that is stored and searched: the first text/plain part outside attachments, or the
// text of the first text/html part when the plain one is blank; a plain part that is really an HTML
// document is turned into text too.
QString get_plain_body(const ParsedMessage& message);

// True when any part, the message itself included, has the disposition "attachment".
bool check_has_attachments(const ParsedMessage& message);

// The first text/html part outside attachments with script elements and quoted event-handler attributes
// removed; null when there is none or it is empty.
std::optional<QString> get_html_body(const QByteArray& raw);

// Every part with the disposition "attachment", in depth-first order.
QList<Attachment> get_attachments(const QByteArray& raw);

// The From, Subject and Date fields of the parsed message's top-level header.
HeaderFields header_fields(const ParsedMessage& message);

// Sender, subject and date of a header block alone (the first fetch phase), read by read_header_fields
// without a MIME parse; the same as decode_message gives for the message the block heads.
HeaderSummary decode_header_block(const QByteArray& header);

// The whole message as the receiver stores it; raw_bytes holds `raw` unchanged.
MailMessage decode_message(const QString& uid, const QByteArray& raw);

// Script elements and quoted on* attributes removed, by a linear scan (no regular expression).
QString clean_html(const QString& html);

} // namespace mail
