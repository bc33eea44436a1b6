#include "mail/mime_params.h"

#include "mail/charsets.h"
#include "mail/rfc2047.h"

#include <QStringDecoder>
#include <map>
#include <vector>

namespace mail {

namespace {

struct Parameter
{
    QByteArray name;  // lower case, as written ("filename*0*")
    QByteArray value; // unquoted
};

bool is_cp932_lead(unsigned char c)
{
    return (c >= 0x81 && c <= 0x9f) || (c >= 0xe0 && c <= 0xfc);
}

// True when the bytes hold non-ASCII and split wholly into CP932 characters: ASCII, half-width katakana
// and lead bytes each followed by a trail byte (0x40-0x7E or 0x80-0xFC, the backslash among them).
bool is_cp932(const QByteArray& bytes)
{
    bool eight_bit = false;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (c < 0x80)
            continue;
        eight_bit = true;
        if (c >= 0xa1 && c <= 0xdf)
            continue;
        if (!is_cp932_lead(c) || i + 1 >= bytes.size())
            return false;
        const auto trail = static_cast<unsigned char>(bytes[++i]);
        if (trail < 0x40 || trail == 0x7f || trail > 0xfc)
            return false;
    }
    return eight_bit;
}

bool is_utf8(const QByteArray& bytes)
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(bytes); // the decoder runs on the conversion to QString
    return !utf8.hasError();
}

// Splits `type; a=1; b="x;y"` into its parameters; the first piece (the type) is dropped. With `cp932`,
// the second byte of a double-byte character is never taken for a backslash escape, so that
// names written in raw Shift_JIS keep characters such as 表 (0x95 0x5C).
std::vector<Parameter> parameters(const QByteArray& raw, bool cp932)
{
    std::vector<Parameter> parameters;
    QByteArray piece;
    bool quoted = false;
    bool first = true;
    auto finish = [&]() {
        if (!first) {
            const qsizetype eq = piece.indexOf('=');
            if (eq > 0) {
                QByteArray value = piece.mid(eq + 1).trimmed();
                if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"'))
                    value = value.mid(1, value.size() - 2);
                parameters.push_back({piece.left(eq).trimmed().toLower(), value});
            }
        }
        first = false;
        piece.clear();
    };
    for (qsizetype i = 0; i < raw.size(); ++i) {
        const char c = raw[i];
        if (cp932 && is_cp932_lead(static_cast<unsigned char>(c)) && i + 1 < raw.size()) {
            piece.append(c);
            piece.append(raw[++i]);
            continue;
        }
        if (quoted && c == '\\' && i + 1 < raw.size()) {
            piece.append(raw[++i]);
            continue;
        }
        if (c == '"')
            quoted = !quoted;
        if (c == ';' && !quoted) {
            finish();
            continue;
        }
        if (c == '\r' || c == '\n')
            continue; // folding inside a value
        piece.append(c);
    }
    finish();
    return parameters;
}

// A plain value as written: UTF-8 when it is valid UTF-8, else CP932 when it splits into CP932
// characters that all decode, else ISO-8859-1, one character per byte.
QString plain_text(const QByteArray& value)
{
    if (!is_utf8(value) && is_cp932(value)) {
        const QString text = decode_str(value, QStringLiteral("cp932"));
        if (!text.contains(QChar::ReplacementCharacter))
            return text;
    }
    return decode_8bit_header(value);
}

int hex(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    // Setting this bit turns "A" to "F" into lower case, so one range test covers both.
    c = char(c | 0x20);
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

QByteArray percent_decoded(const QByteArray& text)
{
    QByteArray out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // A "%" without two hex digits after it is kept as it stands: `100%` is unchanged, while
        // `%E3` becomes the single byte 14 * 16 + 3 = 227.
        if (text[i] == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0) {
            out.append(char(hex(text[i + 1]) * 16 + hex(text[i + 2])));
            i += 2;
        } else {
            out.append(text[i]);
        }
    }
    return out;
}

struct Segment
{
    QByteArray value;
    bool extended = false;
};

// Joins the RFC 2231 segments of one parameter in number order and decodes them.
QString join_extended(const std::map<int, Segment>& segments)
{
    QString charset;
    QByteArray bytes;
    bool any_extended = false;
    for (const auto& [number, segment] : segments) {
        QByteArray value = segment.value;
        if (segment.extended) {
            any_extended = true;
            // Only the unnumbered form (-1) or segment 0 can carry the charset'language' prefix;
            // in later segments an apostrophe is data. `name*0*=UTF-8''a%20` with `name*1=b` gives
            // charset UTF-8 and the text `a b`.
            if (number <= 0) {
                const qsizetype first = value.indexOf('\'');
                const qsizetype second = first < 0 ? -1 : value.indexOf('\'', first + 1);
                if (second >= 0) {
                    charset = QString::fromLatin1(value.left(first));
                    value = value.mid(second + 1);
                }
            }
            value = percent_decoded(value);
        }
        // Bytes are joined before decoding because a multi-byte character may be split between two
        // segments.
        bytes.append(value);
    }
    if (!any_extended)
        return decode_8bit_header(bytes);
    return charset.isEmpty() ? decode_8bit_header(bytes) : decode_str(bytes, charset);
}

} // namespace

std::optional<QString> header_parameter(const QByteArray& raw_value, const QByteArray& name)
{
    std::optional<QByteArray> plain;
    std::map<int, Segment> segments;
    // One sender wrote the field in one charset: a field that is not UTF-8 but is CP932 is split as CP932.
    const bool cp932 = !is_utf8(raw_value) && is_cp932(raw_value);
    for (const Parameter& parameter : parameters(raw_value, cp932)) {
        if (parameter.name == name) {
            if (!plain)
                plain = parameter.value;
            continue;
        }
        if (!parameter.name.startsWith(name + '*'))
            continue;
        QByteArray rest = parameter.name.mid(name.size() + 1);
        const bool extended = rest.isEmpty() || rest.endsWith('*');
        if (rest.endsWith('*'))
            rest.chop(1);
        bool ok = rest.isEmpty();
        const int number = rest.isEmpty() ? -1 : rest.toInt(&ok);
        if (ok && number < 100000 && !segments.count(number))
            segments[number] = {parameter.value, extended};
    }
    if (!segments.empty()) {
        if (segments.count(-1))
            return join_extended({{-1, segments.at(-1)}});
        return join_extended(segments);
    }
    if (plain)
        return plain_text(*plain);
    return std::nullopt;
}

} // namespace mail
