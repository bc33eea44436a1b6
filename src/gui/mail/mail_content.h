#pragma once

#include <QByteArray>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

// What the reading pane takes from a stored raw message: its HTML body and its attachments. One seam
// over the message decoder, so the pane does not depend on how decoding is done.
namespace gui {

struct ShownAttachment
{
    QString filename;
    QString content_type;
    QByteArray data;
};

struct MailContentDecoder
{
    // Cleaned HTML body or empty; may throw (an unsupported charset), which the pane treats as none.
    std::function<std::optional<QString>(const QByteArray&)> html_body;
    std::function<std::vector<ShownAttachment>(const QByteArray&)> attachments;
};

std::optional<QString> html_body_of(const QByteArray& raw);
std::vector<ShownAttachment> attachments_of(const QByteArray& raw);

// Replaces the decoder (tests); an empty function restores the default one.
void set_mail_content_decoder(MailContentDecoder decoder);

// The name that the save dialog proposes for an attachment: only its base name, with path separators and
// ".." removed; "attachment" when nothing is left.
QString safe_attachment_name(const QString& filename);

} // namespace gui
