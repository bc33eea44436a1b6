/*
 * Sends the decoding of raw messages through one shared pair of functions, which starts as the
 * mail library's own and can be replaced one by one. It also cuts an attachment's file name down
 * to a bare name.
 */
#include "gui/mail/mail_content.h"

#include "mail/mime_decode.h"

#include <algorithm>

namespace gui {
namespace {

// The core's message decoder.
MailContentDecoder default_decoder()
{
    return {[](const QByteArray& raw) { return mail::get_html_body(raw); },
            [](const QByteArray& raw) {
                std::vector<ShownAttachment> shown;
                for (const mail::Attachment& attachment : mail::get_attachments(raw))
                    shown.push_back({attachment.filename, attachment.content_type, attachment.data});
                return shown;
            }};
}

MailContentDecoder& installed_decoder()
{
    static MailContentDecoder decoder = default_decoder();
    return decoder;
}

} // namespace

std::optional<QString> html_body_of(const QByteArray& raw)
{
    return installed_decoder().html_body(raw);
}

std::vector<ShownAttachment> attachments_of(const QByteArray& raw)
{
    return installed_decoder().attachments(raw);
}

void set_mail_content_decoder(MailContentDecoder decoder)
{
    // Each function falls back by itself: a decoder with only html_body set gets the default
    // attachments function, not the one installed before.
    const MailContentDecoder fallback = default_decoder();
    installed_decoder().html_body = decoder.html_body ? decoder.html_body : fallback.html_body;
    installed_decoder().attachments = decoder.attachments ? decoder.attachments : fallback.attachments;
}

QString safe_attachment_name(const QString& filename)
{
    QString name = filename;
    // A missing separator gives -1, so the later of the two wins: "a/b\c.txt" is cut at 3 and
    // leaves "c.txt".
    const qsizetype cut = std::max(name.lastIndexOf(QLatin1Char('/')), name.lastIndexOf(QLatin1Char('\\')));
    if (cut >= 0)
        name = name.mid(cut + 1);
    // "..." shrinks to "." here, which is why a single dot is tested below as well.
    name.remove(QStringLiteral(".."));
    name = name.trimmed();
    return name.isEmpty() || name == QLatin1String(".") ? QStringLiteral("attachment") : name;
}

} // namespace gui
