/*
 * Turns an IMAP mailbox name from modified UTF-7 into readable text in one left-to-right pass.
 * ASCII bytes are copied, and what stands between "&" and "-" goes through decode_run. Decoding is
 * all or nothing: once a byte or run breaks the encoding, the text gathered so far is dropped and
 * the whole name is read as UTF-8.
 */
#include "mail/mailbox_name.h"

#include <optional>

namespace mail {

namespace {

// The UTF-16 text of one base64 run (without "&" and "-"), or nothing when it is not valid modified
// base64 of whole UTF-16 units.
std::optional<QString> decode_run(const QByteArray& run)
{
    QByteArray standard = run;
    standard.replace(',', '/');
    for (char c : standard) {
        const bool base64 = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                            c == '+' || c == '/';
        // The padding sign "=" is refused here too, although the base64 decoder below would accept
        // it.
        if (!base64)
            return std::nullopt;
    }
    const QByteArray::FromBase64Result result =
        QByteArray::fromBase64Encoding(standard, QByteArray::AbortOnBase64DecodingErrors);
    if (!result || result.decoded.size() % 2 != 0)
        return std::nullopt;
    const QByteArray& decoded = result.decoded;
    QString text;
    for (qsizetype k = 0; k < decoded.size(); k += 2) {
        // Units are big-endian: the run "AOk" decodes to 0x00 0xE9 and gives U+00E9. Surrogate
        // halves are appended in turn and so form a pair.
        const auto high = static_cast<unsigned char>(decoded.at(k));
        const auto low = static_cast<unsigned char>(decoded.at(k + 1));
        text.append(QChar(static_cast<char16_t>((high << 8) | low)));
    }
    return text;
}

} // namespace

QString mailbox_display_name(const QByteArray& name)
{
    QString shown;
    qsizetype k = 0;
    while (k < name.size()) {
        const char c = name.at(k);
        if (static_cast<unsigned char>(c) >= 0x80)
            return QString::fromUtf8(name);
        if (c != '&') {
            shown.append(QLatin1Char(c));
            ++k;
            continue;
        }
        const qsizetype end = name.indexOf('-', k + 1);
        if (end < 0)
            return QString::fromUtf8(name);
        if (end == k + 1) {
            shown.append(QLatin1Char('&'));
        } else {
            const std::optional<QString> run = decode_run(name.mid(k + 1, end - k - 1));
            if (!run)
                return QString::fromUtf8(name);
            shown.append(*run);
        }
        k = end + 1;
    }
    return shown;
}

} // namespace mail
