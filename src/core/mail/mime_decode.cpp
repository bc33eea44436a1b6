/*
 * Turns raw message bytes into sender, subject, date, body text, an attachment flag and
 * attachments. Functions that take a whole raw message build their own ParsedMessage and read its
 * parts through the depth-first walk; the others reuse one already parsed, so decode_message
 * parses once for all its fields. The part pointers in the walk belong to the ParsedMessage, which
 * must outlive their use. split_sender finds the angle brackets before encoded words are decoded,
 * and get_html_body sends its result through clean_html last.
 */
#include "mail/mime_decode.h"

#include "mail/charsets.h"
#include "mail/html_text.h"
#include "mail/mail_date.h"
#include "mail/mime_params.h"
#include "mail/mime_parts.h"
#include "mail/rfc2047.h"
#include "text/white_space.h"

#include <algorithm>

namespace mail {

namespace {

QString strip_quotes(const QString& text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text[begin] == u'"')
        ++begin;
    while (end > begin && text[end - 1] == u'"')
        --end;
    return text.mid(begin, end - begin);
}

// Reads the ISO-2022 escape sequence at `i` (ESC, bytes 0x20 to 0x2F, a final byte 0x30 to 0x7E), as
// raw ISO-2022-JP names in pre-MIME mail carry them, and returns the index of its last character. A
// designation of the working set sets `in_text`: true for ASCII (ESC ( B) and JIS X 0201 Roman
// (ESC ( J), the only sets whose bytes are the characters they look like; false for any other, such as
// the double-byte JIS sets, where "!<" is a long vowel mark and no bracket. A single shift (ESC N) takes
// the character after it along. A lone ESC is one character of its own.
qsizetype skip_escape(const QString& text, qsizetype i, bool& in_text)
{
    qsizetype j = i + 1;
    while (j < text.size() && text[j].unicode() >= 0x20 && text[j].unicode() <= 0x2f)
        ++j;
    // In ESC $ B the "$" is skipped as an intermediate byte and "B" is the final one, so the
    // result is i + 2. A truncated or malformed sequence gives `i`, and the caller's loop then
    // steps over the ESC alone.
    if (j >= text.size() || text[j].unicode() < 0x30 || text[j].unicode() > 0x7e)
        return i;
    const QStringView sequence = QStringView(text).mid(i + 1, j - i);
    if (sequence == u"N")
        return std::min(j + 1, text.size() - 1);
    // Sequences with other intermediates, such as ESC . A, leave `in_text` as it was, since they
    // do not switch the working set.
    if (sequence.startsWith(u'$'))
        in_text = false;
    else if (sequence.startsWith(u'('))
        in_text = sequence == u"(B" || sequence == u"(J";
    return j;
}

// Index of the first "<" (outside quoted strings and comments when `syntax` is set) that is followed by
// at least one character other than ">" and then by ">"; -1 when there is none. `close` gets the ">".
// Escape sequences and the characters of non-ASCII ISO-2022 sets are passed over: they are no syntax.
qsizetype find_angle(const QString& text, bool syntax, qsizetype& close)
{
    bool quoted = false;
    int comment = 0;
    bool in_text = true;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'\x1b') {
            i = skip_escape(text, i, in_text);
            continue;
        }
        if (!in_text)
            continue;
        // Outside quotes and comments a backslash is an ordinary character; inside them it hides
        // the next one, so \" does not end a quoted name early.
        if (syntax && (quoted || comment > 0) && c == u'\\') {
            ++i;
            continue;
        }
        if (syntax && !comment && c == u'"') {
            quoted = !quoted;
            continue;
        }
        // Comments nest, so `comment` is a depth. A stray ")" at depth 0 is ignored and cannot
        // make it negative.
        if (syntax && !quoted && (c == u'(' || (c == u')' && comment > 0))) {
            comment += c == u'(' ? 1 : -1;
            continue;
        }
        if (c != u'<' || quoted || comment > 0)
            continue;
        // An empty "<>" is passed over and the scan goes on. When no ">" follows this "<", no
        // later "<" can have one either, so the search ends at once.
        if (i + 1 < text.size() && text[i + 1] != u'>') {
            close = text.indexOf(u'>', i + 1);
            if (close >= 0)
                return i;
            return -1;
        }
    }
    return -1;
}

bool is_ascii(const QByteArray& bytes)
{
    return std::all_of(bytes.begin(), bytes.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

bool starts_like_html(const QString& text)
{
    const QString start = text.trimmed();
    return start.startsWith(QLatin1String("<html"), Qt::CaseInsensitive) ||
           start.startsWith(QLatin1String("<!DOCTYPE"), Qt::CaseInsensitive);
}

bool all_white(const QString& text)
{
    return text.trimmed().isEmpty();
}

bool is_word(QChar c)
{
    return c.isLetterOrNumber() || c == u'_';
}

QString remove_scripts(const QString& html)
{
    QString out;
    qsizetype from = 0;
    while (true) {
        const qsizetype open = html.indexOf(QLatin1String("<script"), from, Qt::CaseInsensitive);
        // The 7 and the 9 below are the lengths of "<script" and "</script>". In
        // "a<script>x</script>b", open is 1, tag_end 8 and close 10, so copying resumes at 19 and
        // the result is "ab".
        const qsizetype tag_end = open < 0 ? -1 : html.indexOf(u'>', open + 7);
        const qsizetype close =
            tag_end < 0 ? -1 : html.indexOf(QLatin1String("</script>"), tag_end + 1, Qt::CaseInsensitive);
        if (close < 0)
            break;
        out += QStringView(html).mid(from, open - from);
        from = close + 9;
    }
    out += QStringView(html).mid(from);
    return out;
}

// Length of `\s+on\w+\s*=\s*<quote>[^<quote>]*<quote>` at `i`, 0 when none starts there, -1 when the
// opening quote has no closing one (then no later attribute can match either).
qsizetype handler_length(const QString& html, qsizetype i, QChar quote)
{
    qsizetype j = i;
    while (j < html.size() && text::is_white_space(html[j].unicode()))
        ++j;
    if (j == i || j + 2 >= html.size() || html[j].toLower() != u'o' || html[j + 1].toLower() != u'n')
        return 0;
    j += 2;
    const qsizetype name = j;
    while (j < html.size() && is_word(html[j]))
        ++j;
    if (j == name)
        return 0;
    while (j < html.size() && text::is_white_space(html[j].unicode()))
        ++j;
    if (j >= html.size() || html[j] != u'=')
        return 0;
    ++j;
    while (j < html.size() && text::is_white_space(html[j].unicode()))
        ++j;
    if (j >= html.size() || html[j] != quote)
        return 0;
    // The length counts from the white space at `i` through the closing quote: for `
    // onclick="go()"` at 0 the closing quote is at 14, which gives 15.
    const qsizetype end = html.indexOf(quote, j + 1);
    return end < 0 ? -1 : end + 1 - i;
}

QString remove_handlers(const QString& html, QChar quote)
{
    QString out;
    out.reserve(html.size());
    qsizetype i = 0;
    while (i < html.size()) {
        // handler_length consumes the whole run of white space itself, so trying its first
        // character is enough; trying each one would make long runs quadratic. After a removal the
        // previous character is a quote, so an attribute right behind it is still found.
        const bool run_start = text::is_white_space(html[i].unicode()) &&
                               (i == 0 || !text::is_white_space(html[i - 1].unicode()));
        const qsizetype length = run_start ? handler_length(html, i, quote) : 0;
        if (length < 0) {
            out += QStringView(html).mid(i);
            break;
        }
        if (length > 0) {
            i += length;
            continue;
        }
        out += html[i++];
    }
    return out;
}

} // namespace

std::pair<QString, QString> extract_address(const QString& from)
{
    qsizetype close = -1;
    // With `syntax` off, quotes do not hide brackets: `"<x>" <y>` gives the address x here, while
    // split_sender gives y.
    const qsizetype open = find_angle(from, false, close);
    if (open < 0)
        return {QString(), from.trimmed()};
    return {strip_quotes(from.left(open).trimmed()), from.mid(open + 1, close - open - 1).trimmed()};
}

std::pair<QString, QString> split_sender(const QByteArray& from_value)
{
    // For ASCII input one byte is one character, so `open` is also a valid offset into the
    // undecoded value and the name can be cut there and decoded alone. Decoding 8-bit input may
    // change the length, so there the name is cut from the decoded text. Raw ISO-2022-JP is 7-bit
    // and takes the ASCII way, escape sequences included.
    const bool ascii = is_ascii(from_value);
    const QString text = ascii ? QString::fromLatin1(from_value) : decode_8bit_header(from_value);
    qsizetype close = -1;
    const qsizetype open = find_angle(text, true, close);
    if (open < 0)
        return {QString(), text.trimmed()};
    const QString name = ascii ? decode_header_value(from_value.left(open)) : text.left(open);
    return {strip_quotes(name.trimmed()), text.mid(open + 1, close - open - 1).trimmed()};
}

QString get_plain_body(const ParsedMessage& message)
{
    const auto& walk = message.impl().walk;
    if (walk.empty())
        return QString();
    std::optional<QString> plain;
    std::optional<QString> html;
    // A message that is one single part is read even when its own disposition is "attachment"; the
    // attachment test applies to the parts of a container.
    if (is_container(walk.front())) {
        for (GMimeObject* part : walk) {
            if (is_attachment(part))
                continue;
            const QString type = content_type(part);
            // The first part of each type fills its slot even when its text is blank, so a later
            // text/plain part is not tried.
            if (!plain && type == QLatin1String("text/plain"))
                plain = part_text(part);
            else if (!html && type == QLatin1String("text/html"))
                html = part_text(part);
        }
    } else {
        const QString type = content_type(walk.front());
        if (type == QLatin1String("text/plain"))
            plain = part_text(walk.front());
        else if (type == QLatin1String("text/html"))
            html = part_text(walk.front());
    }
    if (plain && !all_white(*plain))
        return starts_like_html(*plain) ? html_to_text(*plain) : *plain;
    if (html && !html->isEmpty())
        return html_to_text(*html);
    return QString();
}

bool check_has_attachments(const ParsedMessage& message)
{
    // Uses the same test over the same walk as get_attachments, so the flag is true exactly when
    // that function would return a non-empty list.
    const auto& walk = message.impl().walk;
    return std::any_of(walk.begin(), walk.end(), is_attachment);
}

QString clean_html(const QString& html)
{
    // One pass per quote character, because handler_length matches a single kind and a missing
    // closing quote ends the scan for that kind alone.
    return remove_handlers(remove_handlers(remove_scripts(html), u'"'), u'\'');
}

std::optional<QString> get_html_body(const QByteArray& raw)
{
    const ParsedMessage message(raw);
    const auto& walk = message.impl().walk;
    if (walk.empty())
        return std::nullopt;
    std::optional<QString> html;
    if (is_container(walk.front())) {
        for (GMimeObject* part : walk) {
            // The search stops at the first match: when that part is empty, the result is null
            // even if another HTML part follows.
            if (content_type(part) == QLatin1String("text/html") && !is_attachment(part)) {
                html = part_text(part);
                break;
            }
        }
    } else if (content_type(walk.front()) == QLatin1String("text/html")) {
        html = part_text(walk.front());
    }
    if (!html || html->isEmpty())
        return std::nullopt;
    return clean_html(*html);
}

QList<Attachment> get_attachments(const QByteArray& raw)
{
    const ParsedMessage message(raw);
    QList<Attachment> attachments;
    for (GMimeObject* part : message.impl().walk) {
        if (!is_attachment(part))
            continue;
        // The dereference holds because is_attachment is true only for a part that has a
        // Content-Disposition field.
        std::optional<QString> name = header_parameter(*part_header(part, "Content-Disposition"), "filename");
        if (!name || name->isEmpty()) {
            const std::optional<QByteArray> type = part_header(part, "Content-Type");
            name = type ? header_parameter(*type, "name") : std::nullopt;
        }
        Attachment attachment;
        // header_parameter leaves encoded words as written, so they are decoded here, after the
        // way back to bytes.
        attachment.filename =
            !name || name->isEmpty() ? QStringLiteral("attachment") : decode_header_value(name->toUtf8());
        attachment.content_type = content_type(part);
        attachment.data = decoded_content(part);
        attachments.append(attachment);
    }
    return attachments;
}

HeaderFields header_fields(const ParsedMessage& message)
{
    // The values are positional and must follow the member order of HeaderFields. An absent field
    // stays null, which differs from one that is present but empty.
    return {message.header("From"),
            message.header("Subject"),
            message.header("Date"),
            message.header("Message-ID"),
            {}};
}

HeaderSummary decode_header_block(const QByteArray& header)
{
    // Both this way and decode_message end in decode_header_fields; a change to how sender,
    // subject or date is read belongs there, or the two would disagree.
    return decode_header_fields(read_header_fields(header));
}

MailMessage decode_message(const QString& uid, const QByteArray& raw)
{
    const ParsedMessage message(raw);
    const HeaderSummary header = decode_header_fields(header_fields(message));
    MailMessage mail;
    mail.uid = uid;
    mail.sender_address = header.sender_address;
    mail.sender_name = header.sender_name;
    mail.subject = header.subject;
    mail.received_at = header.received_at;
    mail.message_id = header.message_id;
    mail.plain_body = get_plain_body(message);
    mail.has_attachments = check_has_attachments(message);
    // Keeps the input itself, not the copy in which ParsedMessage may have renamed repeated
    // fields; get_html_body and get_attachments take such raw bytes.
    mail.raw_bytes = raw;
    return mail;
}

} // namespace mail
