#pragma once

#include <QByteArray>
#include <QString>

// The client's first (and only) message of the SASL mechanisms the IMAP login speaks, unencoded: the
// caller sends it base64-encoded, inline (SASL-IR) or after the server's continuation. Pure functions;
// any thread may call.
namespace mail {

// PLAIN (RFC 4616): no authorization identity, then the user and the password in UTF-8, NUL-separated.
QByteArray sasl_plain(const QString& user, const QString& password);

// XOAUTH2 as Google and Microsoft define it: "user=U ^Aauth=Bearer T ^A^A" (^A = 0x01).
QByteArray sasl_xoauth2(const QString& user, const QString& access_token);

// OAUTHBEARER (RFC 7628): a GS2 header naming the user (',' and '=' escaped as =2C and =3D), then the
// host, the port and the bearer token as key-value pairs separated by ^A.
QByteArray sasl_oauthbearer(const QString& user, const QString& host, quint16 port,
                            const QString& access_token);

// The message that answers a server's error challenge during XOAUTH2 (empty) or OAUTHBEARER (^A) so
// that the server sends its tagged refusal.
QByteArray sasl_error_ack(const QByteArray& mechanism);

} // namespace mail
