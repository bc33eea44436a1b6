#include "mail/mime_parts.h"

#include "mail/base64.h"
#include "mail/charsets.h"
#include "mail/header_start.h"
#include "mail/mime_params.h"
#include "mail/rfc2047.h"

#include <algorithm>
#include <functional>
#include <gmime/gmime.h>
#include <mutex>

namespace mail {

namespace {

constexpr size_t MAX_PARTS = 10000;

void init_gmime()
{
    static std::once_flag once;
    // Runs g_mime_init before the first parse, even when several threads get here together.
    std::call_once(once, [] { g_mime_init(); });
}

GMimeMessage* parse(const QByteArray& raw)
{
    init_gmime();
    GMimeStream* stream = g_mime_stream_mem_new_with_buffer(raw.constData(), size_t(raw.size()));
    GMimeParser* parser = g_mime_parser_new_with_stream(stream);
    // The parser holds its own reference to the stream, so this drops only ours.
    g_object_unref(stream);
    g_mime_parser_set_format(parser, GMIME_FORMAT_MESSAGE);
    GMimeParserOptions* options = g_mime_parser_options_new();
    GMimeMessage* message = g_mime_parser_construct_message(parser, options);
    g_mime_parser_options_free(options);
    g_object_unref(parser);
    return message;
}

// Depth-first pre-order, entering multiparts and attached messages as deep as the parser built them,
// up to the part count bound. The explicit stack keeps any nesting depth off the call stack.
std::vector<GMimeObject*> walk(GMimeMessage* message)
{
    std::vector<GMimeObject*> walk;
    GMimeObject* top = message ? g_mime_message_get_mime_part(message) : nullptr;
    if (!top)
        return walk;
    std::vector<GMimeObject*> stack{top};
    while (!stack.empty() && walk.size() < MAX_PARTS) {
        GMimeObject* part = stack.back();
        stack.pop_back();
        walk.push_back(part);
        if (GMIME_IS_MULTIPART(part)) {
            GMimeMultipart* multipart = GMIME_MULTIPART(part);
            for (int i = g_mime_multipart_get_count(multipart) - 1; i >= 0; --i)
                stack.push_back(g_mime_multipart_get_part(multipart, i));
        } else if (GMIME_IS_MESSAGE_PART(part)) {
            GMimeMessage* inner = g_mime_message_part_get_message(GMIME_MESSAGE_PART(part));
            GMimeObject* body = inner ? g_mime_message_get_mime_part(inner) : nullptr;
            if (body)
                stack.push_back(body);
        }
    }
    return walk;
}

std::optional<QByteArray> first_header(GMimeObject* object, const char* name)
{
    if (!object)
        return std::nullopt;
    GMimeHeaderList* headers = g_mime_object_get_header_list(object);
    GMimeHeader* header = headers ? g_mime_header_list_get_header(headers, name) : nullptr;
    if (!header)
        return std::nullopt;
    // A field that is present without a value gives an empty array, which callers can tell from
    // the null of a missing field.
    const char* raw = g_mime_header_get_raw_value(header);
    return header_value_from_raw(QByteArray(raw ? raw : ""));
}

bool is_content_type(GMimeHeader* header)
{
    const char* name = g_mime_header_get_name(header);
    return name && g_ascii_strcasecmp(name, "Content-Type") == 0;
}

// Where each Content-Type field after the first of its header starts in the parsed bytes, last first.
std::vector<qsizetype> repeated_content_types(const std::vector<GMimeObject*>& parts, const QByteArray& bytes)
{
    std::vector<qsizetype> offsets;
    for (GMimeObject* part : parts) {
        GMimeHeaderList* headers = g_mime_object_get_header_list(part);
        const int count = headers ? g_mime_header_list_get_count(headers) : 0;
        bool seen = false;
        for (int i = 0; i < count; ++i) {
            GMimeHeader* header = g_mime_header_list_get_header_at(headers, i);
            if (!is_content_type(header))
                continue;
            const auto offset = qsizetype(g_mime_header_get_offset(header));
            const bool at_name =
                offset >= 0 && bytes.mid(offset, 12).compare("Content-Type", Qt::CaseInsensitive) == 0;
            if (seen && at_name)
                offsets.push_back(offset);
            seen = true;
        }
    }
    std::sort(offsets.begin(), offsets.end(), std::greater<>());
    offsets.erase(std::unique(offsets.begin(), offsets.end()), offsets.end());
    return offsets;
}

// Each pass uncovers the repeats of at least one more level; past this many the message is taken as it
// parsed (a bound on the work of a hostile message, not a limit real mail reaches).
constexpr int MAX_REPEAT_PASSES = 64;

} // namespace

// GMime lets the last of several Content-Type fields in one header decide the part, so that the text
// of a message can end up as the preamble of a multipart. The first one counts here, as the first From
// and Subject do: each later one is renamed out of the way and the bytes parsed again, until no header
// repeats the field (a part that was hidden by a wrong type can show its own repeats on the next pass).
ParsedMessage::ParsedMessage(const QByteArray& raw)
    : m_impl(std::make_unique<Impl>())
{
    QByteArray bytes = readable_header_start(raw);
    m_impl->message = parse(bytes);
    m_impl->walk = walk(m_impl->message);
    for (int pass = 0; pass < MAX_REPEAT_PASSES; ++pass) {
        const std::vector<qsizetype> offsets = repeated_content_types(m_impl->walk, bytes);
        if (offsets.empty())
            break;
        for (const qsizetype offset : offsets)
            bytes.insert(offset, "X-Repeated-");
        if (m_impl->message)
            g_object_unref(m_impl->message);
        m_impl->message = parse(bytes);
        m_impl->walk = walk(m_impl->message);
    }
}

ParsedMessage::~ParsedMessage()
{
    // This one unref releases the whole tree, so the pointers in walk get none of their own.
    // m_impl is null in an object that was moved from.
    if (m_impl && m_impl->message)
        g_object_unref(m_impl->message);
}

ParsedMessage::ParsedMessage(ParsedMessage&&) noexcept = default;
ParsedMessage& ParsedMessage::operator=(ParsedMessage&& other) noexcept
{
    // The old message passes to other, whose destructor releases it. A defaulted assignment would
    // destroy the old Impl without the unref, as Impl has no destructor of its own.
    std::swap(m_impl, other.m_impl);
    return *this;
}

std::optional<QByteArray> ParsedMessage::header(const char* name) const
{
    return first_header(m_impl->message ? GMIME_OBJECT(m_impl->message) : nullptr, name);
}

std::optional<QByteArray> part_header(GMimeObject* part, const char* name)
{
    return first_header(part, name);
}

namespace {

bool is_token(const QByteArray& text)
{
    if (text.isEmpty())
        return false;
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        // Refuses controls, space, DEL, 8-bit bytes and a slash, so the second slash of
        // "text/plain/x" fails the subtype.
        if (u <= 0x20 || u >= 0x7f || c == '/')
            return false;
    }
    return true;
}

// False for a Content-Type whose media type is not "type/subtype" ("text", "text plain", a bare word),
// which GMime reads as application/octet-stream: such a part is taken as plain text. A comment after the
// media type does not count against it.
bool has_media_type(const QByteArray& value)
{
    qsizetype end = 0;
    while (end < value.size() && value[end] != ';' && value[end] != '(')
        ++end;
    const QByteArray media = value.left(end).trimmed();
    const qsizetype slash = media.indexOf('/');
    // For "text/plain (note); charset=x" the scan stops at "(" and leaves "text/plain", slash at
    // 4: true. "text plain" has no slash (-1) and "/plain" has it at 0: both false.
    return slash > 0 && is_token(media.left(slash).trimmed()) && is_token(media.mid(slash + 1).trimmed());
}

} // namespace

QString content_type(GMimeObject* part)
{
    GMimeContentType* type = g_mime_object_get_content_type(part);
    const char* media = type ? g_mime_content_type_get_media_type(type) : nullptr;
    const char* subtype = type ? g_mime_content_type_get_media_subtype(type) : nullptr;
    if (!media || !subtype || !*media || !*subtype)
        return QStringLiteral("text/plain");
    const QString name = (QString::fromUtf8(media) + u'/' + QString::fromUtf8(subtype)).toLower();
    // A genuine application/octet-stream looks just like GMime's fallback here, so the field as
    // written decides which it is.
    if (name == QLatin1String("application/octet-stream")) {
        const std::optional<QByteArray> raw = first_header(part, "Content-Type");
        if (raw && !has_media_type(*raw))
            return QStringLiteral("text/plain");
    }
    return name;
}

std::optional<QString> disposition(GMimeObject* part)
{
    const std::optional<QByteArray> value = first_header(part, "Content-Disposition");
    if (!value)
        return std::nullopt;
    const qsizetype semicolon = value->indexOf(';');
    // "Attachment; filename=a.txt" gives "attachment"; a value that starts with ";" gives an empty
    // string, not null.
    return QString::fromLatin1(semicolon < 0 ? *value : value->left(semicolon)).trimmed().toLower();
}

bool is_attachment(GMimeObject* part)
{
    // A missing disposition is an empty optional, which compares unequal, so the part is no
    // attachment.
    return disposition(part) == QStringLiteral("attachment");
}

bool is_container(GMimeObject* part)
{
    return GMIME_IS_MULTIPART(part) || GMIME_IS_MESSAGE_PART(part);
}

namespace {

// The part's content exactly as it stands in the message, transfer encoding and all.
QByteArray encoded_content(GMimeDataWrapper* content)
{
    GMimeStream* encoded = g_mime_data_wrapper_get_stream(content);
    if (!encoded)
        return QByteArray();
    GMimeStream* sink = g_mime_stream_mem_new();
    g_mime_stream_reset(encoded);
    g_mime_stream_write_to_stream(encoded, sink);
    g_mime_stream_reset(encoded);
    GByteArray* bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(sink));
    QByteArray out(reinterpret_cast<const char*>(bytes->data), qsizetype(bytes->len));
    g_object_unref(sink);
    return out;
}

// Blanks at the end of a quoted-printable line are padding added on the way, never data, and go before
// decoding: "=" followed by blanks is still a soft break, and a hard line loses its trailing blanks.
QByteArray decode_quoted_printable(const QByteArray& encoded)
{
    QByteArray lines;
    lines.reserve(encoded.size());
    qsizetype run = -1; // start of the run of blanks before `i`, or -1
    for (qsizetype i = 0; i < encoded.size(); ++i) {
        const char c = encoded[i];
        if (c == ' ' || c == '\t') {
            if (run < 0)
                run = i;
            continue;
        }
        if (run >= 0 && c != '\r' && c != '\n')
            lines.append(encoded.mid(run, i - run));
        run = -1;
        lines.append(c);
    }
    QByteArray out(lines.size(), Qt::Uninitialized);
    int state = 0;
    guint32 save = 0;
    const size_t length = g_mime_encoding_quoted_decode_step(
        reinterpret_cast<const unsigned char*>(lines.constData()), size_t(lines.size()),
        reinterpret_cast<unsigned char*>(out.data()), &state, &save);
    out.truncate(qsizetype(length));
    return out;
}

} // namespace

QByteArray decoded_content(GMimeObject* part)
{
    if (!GMIME_IS_PART(part))
        return QByteArray();
    GMimeDataWrapper* content = g_mime_part_get_content(GMIME_PART(part));
    if (!content)
        return QByteArray();
    // GMime's base64 filter drops a final group that lacks its padding (the last one or two bytes of
    // the part), and its quoted-printable filter keeps trailing blanks, so both are undone here from the
    // bytes as they stand in the message.
    switch (g_mime_data_wrapper_get_encoding(content)) {
    case GMIME_CONTENT_ENCODING_BASE64:
        return decode_base64(encoded_content(content));
    case GMIME_CONTENT_ENCODING_QUOTEDPRINTABLE:
        return decode_quoted_printable(encoded_content(content));
    default:
        break;
    }
    GMimeStream* sink = g_mime_stream_mem_new();
    g_mime_data_wrapper_write_to_stream(content, sink);
    GByteArray* bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(sink));
    QByteArray out(reinterpret_cast<const char*>(bytes->data), qsizetype(bytes->len));
    g_object_unref(sink);
    return out;
}

QString part_text(GMimeObject* part)
{
    const char* charset = g_mime_object_get_content_type_parameter(part, "charset");
    if (charset)
        return decode_str(decoded_content(part), QString::fromUtf8(charset).toLower());
    // GMime drops the parameters of a Content-Type it could not read; the charset is still meant.
    const std::optional<QByteArray> raw = first_header(part, "Content-Type");
    const std::optional<QString> written = raw ? header_parameter(*raw, "charset") : std::nullopt;
    return decode_str(decoded_content(part), written ? written->toLower() : QString());
}

} // namespace mail
