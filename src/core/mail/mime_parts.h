#pragma once

#include "mail/mime_decode.h"

#include <QByteArray>
#include <QString>
#include <optional>
#include <vector>

typedef struct _GMimeObject GMimeObject;
typedef struct _GMimeMessage GMimeMessage;

// The part walk over a GMime message, shared by the decoding functions. Internal to the mail folder.
namespace mail {

struct ParsedMessage::Impl
{
    GMimeMessage* message = nullptr; // owned; null when the parser found no message at all
    std::vector<GMimeObject*> walk;  // depth-first pre-order, the top part first; borrowed from message
};

// The first field of that name in the part's own header block, as it stands; null when missing.
std::optional<QByteArray> part_header(GMimeObject* part, const char* name);

// Lower-case "type/subtype"; "text/plain" when the part has no Content-Type or one that is not of the
// form type/subtype ("text", "text plain").
QString content_type(GMimeObject* part);

// Lower-case disposition without parameters, or null when the part has no Content-Disposition.
std::optional<QString> disposition(GMimeObject* part);

bool is_attachment(GMimeObject* part);

// True for a multipart or an attached message (the walk goes into both).
bool is_container(GMimeObject* part);

// The body bytes with the transfer encoding undone; empty for containers.
QByteArray decoded_content(GMimeObject* part);

// The decoded content turned into text with the part's charset parameter, read from the field as written
// when GMime could not parse the Content-Type.
QString part_text(GMimeObject* part);

} // namespace mail
