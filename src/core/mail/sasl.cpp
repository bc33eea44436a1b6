/*
 * Assembles each SASL message by joining UTF-8 fields with NUL or 0x01 separators.
 */
#include "mail/sasl.h"

namespace mail {

QByteArray sasl_plain(const QString& user, const QString& password)
{
    // The count-and-character constructor keeps the leading NUL; a QByteArray made from the
    // literal "\0" would be empty.
    return QByteArray(1, '\0') + user.toUtf8() + '\0' + password.toUtf8();
}

QByteArray sasl_xoauth2(const QString& user, const QString& access_token)
{
    return "user=" + user.toUtf8() + "\x01" + "auth=Bearer " + access_token.toUtf8() + "\x01\x01";
}

QByteArray sasl_oauthbearer(const QString& user, const QString& host, quint16 port,
                            const QString& access_token)
{
    QByteArray name = user.toUtf8();
    // "=" goes first because escaping "," adds a new "=": "a,b=c" becomes "a,b=3Dc", then
    // "a=2Cb=3Dc".
    name.replace("=", "=3D");
    name.replace(",", "=2C");
    return "n,a=" + name + ",\x01" + "host=" + host.toUtf8() + "\x01" + "port=" + QByteArray::number(port) +
           "\x01" + "auth=Bearer " + access_token.toUtf8() + "\x01\x01";
}

QByteArray sasl_error_ack(const QByteArray& mechanism)
{
    return mechanism.toUpper() == "OAUTHBEARER" ? QByteArray("\x01") : QByteArray();
}

} // namespace mail
