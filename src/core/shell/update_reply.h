#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <stdexcept>

// The request and reply of the update service, without the network: the address asked, the reading of
// the JSON reply and the check of the download address it names. The service answers a GET of
// "version.php?current={version}" with a JSON object whose members "version" (text), "download_url"
// (text) and "update_available" (the server's own decision) are all optional.
namespace shell {

inline constexpr qint64 UPDATE_REPLY_MAX_BYTES = 64 * 1024;

enum class UpdateFailureKind {
    Network, // no connection, name resolution, TLS, time-out, HTTP error status, refused redirect
    Reply,   // the reply itself: too large, not UTF-8, not JSON, not a JSON object
};

class UpdateCheckError : public std::runtime_error
{
public:
    UpdateCheckError(UpdateFailureKind kind, const QString& message)
        : std::runtime_error(message.toStdString())
        , m_kind(kind)
        , m_message(message)
    {
    }
    UpdateFailureKind kind() const { return m_kind; }
    QString message() const { return m_message; }

private:
    UpdateFailureKind m_kind;
    QString m_message;
};

struct UpdateDecision
{
    bool update_available = false;
    QString latest;       // "version" as sent, empty when missing or not text
    QString download_url; // "download_url" as sent, empty when missing or not text
};

// base + "?current=" + current percent-encoded as a query value: letters, digits and _ . - ~ / stay.
QUrl update_request_url(const QString& base, const QString& current);

// Reads a reply body. When it has "update_available", that member decides (true, a non-zero number, a
// non-empty text, array or object mean yes); otherwise an update exists when "version" is newer than
// current. Throws UpdateCheckError (Reply) for a body over UPDATE_REPLY_MAX_BYTES, one that is not
// strictly UTF-8, not JSON or not a JSON object.
UpdateDecision read_update_reply(const QByteArray& body, const QString& current);

// The download address a reply may make the program open: an absolute https URL with a host, nothing
// else (an http page could be replaced on the way; file:, javascript: and relative addresses are never
// opened). Returns the parsed URL, or an empty one when the text does not qualify.
QUrl openable_download_url(const QString& text);

// True when text is a usable address of the service: an https URL with a host and without query or
// fragment (the request appends its own query). The build setting is held to the same rule.
bool is_valid_update_check_url(const QString& text);

} // namespace shell
