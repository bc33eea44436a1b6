/*
 * Finds one parameter in a raw header value and returns it as decoded text. The value is first
 * split at semicolons into name and value pairs; header_parameter then sorts the pairs that match
 * the name into a plain value or numbered segments, and the segments are joined as bytes before a
 * charset is applied. The work is done on bytes until that last step, because the charset may be
 * known only from the parameter itself.
 */
#include "mail/mime_params.h"

#include "mail/charsets.h"
#include "mail/rfc2047.h"

#include <map>
#include <vector>

namespace mail {

namespace {

struct Parameter
{
    QByteArray name;  // lower case, as written ("filename*0*")
    QByteArray value; // unquoted
};

// Splits `type; a=1; b="x;y"` into its parameters; the first piece (the type) is dropped.
std::vector<Parameter> parameters(const QByteArray& raw)
{
    std::vector<Parameter> parameters;
    QByteArray piece;
    bool quoted = false;
    bool first = true;
    auto finish = [&]() {
        if (!first) {
            const qsizetype eq = piece.indexOf('=');
            // A piece without "=" or with nothing before it is dropped, so a trailing semicolon
            // does no harm.
            if (eq > 0) {
                QByteArray value = piece.mid(eq + 1).trimmed();
                // The size test keeps a lone quote from counting as both the opening and the
                // closing one.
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
        // The escaped character is added before the quote test below sees it, so `\"` neither ends
        // the string nor exposes a later semicolon.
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
    for (const Parameter& parameter : parameters(raw_value)) {
        if (parameter.name == name) {
            if (!plain)
                plain = parameter.value;
            continue;
        }
        if (!parameter.name.startsWith(name + '*'))
            continue;
        QByteArray rest = parameter.name.mid(name.size() + 1);
        // `filename*1*` leaves "1*", which is segment 1 and percent-encoded; `filename*1` is
        // segment 1 taken literally; `filename*` leaves nothing and is stored under -1.
        const bool extended = rest.isEmpty() || rest.endsWith('*');
        if (rest.endsWith('*'))
            rest.chop(1);
        bool ok = rest.isEmpty();
        const int number = rest.isEmpty() ? -1 : rest.toInt(&ok);
        // A suffix that is not a number is ignored, and the first of two segments with the same
        // number is kept. The integer keys put segment 2 before segment 10.
        if (ok && number < 100000 && !segments.count(number))
            segments[number] = {parameter.value, extended};
    }
    if (!segments.empty()) {
        // The complete `name*` form wins over numbered segments and must not be mixed with them.
        if (segments.count(-1))
            return join_extended({{-1, segments.at(-1)}});
        return join_extended(segments);
    }
    if (plain)
        return decode_8bit_header(*plain);
    return std::nullopt;
}

} // namespace mail
