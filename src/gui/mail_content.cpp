/*
 * Gives the GUI the HTML body and the attachments of a raw message through one replaceable
 * decoder, and derives file names for saving. Both readers go through the same static decoder,
 * which starts out as the core's and can be exchanged one function at a time.
 */
#include "gui/mail_content.h"

#include "mail/mime_decode.h"

#include <algorithm>

namespace gui {
namespace {

// The core's message decoder.
MailContentDecoder _default_decoder()
{
    return {[](const QByteArray& raw) { return mail::get_html_body(raw); },
            [](const QByteArray& raw) {
                // Copies the core's attachments into the GUI's own type, so callers need not know
                // mail::Attachment.
                std::vector<ShownAttachment> shown;
                for (const mail::Attachment& attachment : mail::get_attachments(raw))
                    shown.push_back({attachment.filename, attachment.content_type, attachment.data});
                return shown;
            }};
}

MailContentDecoder& _decoder()
{
    static MailContentDecoder decoder = _default_decoder();
    return decoder;
}

} // namespace

std::optional<QString> html_body_of(const QByteArray& raw)
{
    return _decoder().html_body(raw);
}

std::vector<ShownAttachment> attachments_of(const QByteArray& raw)
{
    return _decoder().attachments(raw);
}

void set_mail_content_decoder(MailContentDecoder decoder)
{
    const MailContentDecoder fallback = _default_decoder();
    // A function left empty falls back to the core's, so passing a default-constructed decoder
    // restores both.
    _decoder().html_body = decoder.html_body ? decoder.html_body : fallback.html_body;
    _decoder().attachments = decoder.attachments ? decoder.attachments : fallback.attachments;
}

QString safe_attachment_name(const QString& filename)
{
    QString name = filename;
    // Cuts at the last separator of either kind, whatever the platform: "a/b\c.pdf" becomes
    // "c.pdf". Without any separator both searches give -1 and the name stays whole.
    const qsizetype cut = std::max(name.lastIndexOf(QLatin1Char('/')), name.lastIndexOf(QLatin1Char('\\')));
    if (cut >= 0)
        name = name.mid(cut + 1);
    name.remove(QStringLiteral(".."));
    name = name.trimmed();
    // Names with nothing usable left get a fixed one: "docs/.." is cut to "..", then to an empty
    // string, and ends as "attachment".
    return name.isEmpty() || name == QLatin1String(".") ? QStringLiteral("attachment") : name;
}

} // namespace gui
