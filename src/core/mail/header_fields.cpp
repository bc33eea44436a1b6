#include "mail/header_fields.h"

#include "mail/header_start.h"
#include "mail/mail_date.h"
#include "mail/mime_decode.h"
#include "mail/rfc2047.h"

#include <cstring>
#include <tuple>

namespace mail {

namespace {

bool is_name_byte(char c)
{
    const auto u = static_cast<unsigned char>(c);
    return (u > 0x20 && u < 0x7f && c != ':') || u >= 0x80;
}

bool is_blank(char c)
{
    return c == ' ' || c == '\t';
}

bool name_is(const char* name, qsizetype length, const char* wanted)
{
    return length == qsizetype(std::strlen(wanted)) && qstrnicmp(name, wanted, size_t(length)) == 0;
}

// The result a field of that name fills, or null for any other name.
std::optional<QByteArray>* wanted(HeaderFields& fields, const char* name, qsizetype length)
{
    if (name_is(name, length, "from"))
        return &fields.from;
    if (name_is(name, length, "subject"))
        return &fields.subject;
    if (name_is(name, length, "date"))
        return &fields.date;
    if (name_is(name, length, "message-id"))
        return &fields.message_id;
    return nullptr;
}

bool starts_with(const char* line, qsizetype length, const char* prefix)
{
    const auto n = qsizetype(std::strlen(prefix));
    return length >= n && std::memcmp(line, prefix, size_t(n)) == 0;
}

// The value as the MIME parser hands it out: it keeps values as C strings, so a NUL ends them.
QByteArray field_value(const char* begin, const char* end)
{
    const void* nul = std::memchr(begin, '\0', size_t(end - begin));
    return header_value_from_raw(QByteArray(begin, (nul ? static_cast<const char*>(nul) : end) - begin));
}

// Where the value of the field being read goes: one of the results, or nowhere (a field not
// wanted, a repeated one, or a dropped line with its continuation lines).
struct Current
{
    std::optional<QByteArray>* target = nullptr;
    std::vector<QByteArray>* list = nullptr; // a field kept every time it comes
    const char* value = nullptr;
    const char* end = nullptr;
};

void finish(Current& current)
{
    if (current.target)
        *current.target = field_value(current.value, current.end);
    else if (current.list)
        current.list->push_back(field_value(current.value, current.end));
    current = Current();
}

} // namespace

HeaderFields read_header_fields(const QByteArray& block)
{
    const QByteArray text = readable_header_start(block);
    const char* at = text.constData();
    const char* const stop = at + text.size();
    HeaderFields fields;
    Current current;
    bool in_fields = false;       // a field line has been read
    bool after_separator = false; // an mbox separator has been passed over
    while (at < stop) {
        const char* newline = static_cast<const char*>(std::memchr(at, '\n', size_t(stop - at)));
        const char* line_end = newline ? newline : stop;
        const char* next = newline ? newline + 1 : stop;
        const qsizetype length = line_end - at;
        if (length == 0 || (length == 1 && *at == '\r'))
            break;
        if (is_blank(*at)) {
            if (!in_fields) {
                // Blanks and a colon after a separator read as a field without a name: the header has
                // begun, and the line itself is dropped.
                const char* colon = at;
                while (colon < line_end && is_blank(*colon))
                    ++colon;
                if (!after_separator || colon == line_end || *colon != ':')
                    return {};
                in_fields = true;
                at = next;
                continue;
            }
            current.end = next;
            at = next;
            continue;
        }
        const char* name_end = at;
        while (name_end < line_end && is_name_byte(*name_end))
            ++name_end;
        const char* colon = name_end;
        while (colon < line_end && is_blank(*colon))
            ++colon;
        const bool field_line = colon < line_end && *colon == ':' && (name_end > at || in_fields);
        if (!field_line && !newline && colon == line_end && name_end > at)
            return {}; // a name cut off by the end of the bytes
        finish(current);
        if (field_line) {
            in_fields = true;
            std::optional<QByteArray>* target = wanted(fields, at, name_end - at);
            if (target && !*target)
                current = Current{target, nullptr, colon + 1, next};
            else if (name_is(at, name_end - at, "authentication-results"))
                current = Current{nullptr, &fields.authentication_results, colon + 1, next};
        } else if (!in_fields) {
            if (!starts_with(at, length, "From ") && !starts_with(at, length, ">From "))
                return {};
            after_separator = true;
        }
        at = next;
    }
    finish(current);
    return fields;
}

QString message_id_text(const QByteArray& value)
{
    QByteArray id = value;
    id.removeIf([](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; });
    return QString::fromLatin1(id);
}

HeaderSummary decode_header_fields(const HeaderFields& fields)
{
    HeaderSummary result;
    std::tie(result.sender_name, result.sender_address) = split_sender(fields.from.value_or(QByteArray()));
    result.subject = decode_header_value(fields.subject.value_or(QByteArray()));
    result.received_at = format_received_at(decode_8bit_header(fields.date.value_or(QByteArray())));
    result.message_id = message_id_text(fields.message_id.value_or(QByteArray()));
    result.authentication_results = fields.authentication_results;
    return result;
}

} // namespace mail
