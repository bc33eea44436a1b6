#pragma once

#include <QByteArray>
#include <QString>
#include <optional>
#include <vector>

namespace mail {

// One fetched mail, as the receiver hands it to the store.
struct MailMessage
{
    QString uid;            // the IMAP UID in decimal
    QString sender_address; // address part of the From field, case as written
    QString sender_name;    // display name; may be empty
    QString subject;        // decoded Subject; empty when missing
    QString received_at;    // see format_received_at
    QString message_id;     // the Message-ID, blanks removed; empty without one
    QString plain_body;     // may be empty
    bool has_attachments = false;
    std::optional<QByteArray> raw_bytes; // the whole message exactly as fetched
};

// What the first fetch phase reads from a header block alone.
struct HeaderSummary
{
    QString sender_address;
    QString sender_name;
    QString subject;
    QString received_at;
    QString message_id; // the Message-ID as written, blanks removed; empty without one
    std::vector<QByteArray> authentication_results; // the raw fields, topmost first
};

} // namespace mail
