#include "mail/html_text.h"

#include "text/white_space.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace mail {

namespace {

struct NamedReference
{
    const char* name;
    const char* characters; // UTF-8
};

// The included rows must stay in strcmp order of their names, because lookup() searches them by
// halving; a row out of order could hide itself or others.
const NamedReference NAMED_REFERENCES[] = {
#include "mail/html_entities.inc"
};

const char* lookup(const QByteArray& name)
{
    const auto* end = std::end(NAMED_REFERENCES);
    const auto* found = std::lower_bound(std::begin(NAMED_REFERENCES), end, name,
                                         [](const NamedReference& ref, const QByteArray& key) {
                                             return std::strcmp(ref.name, key.constData()) < 0;
                                         });
    return found != end && name == found->name ? found->characters : nullptr;
}

// Code points that numeric references in the range of C1 controls stand for (Windows-1252), as HTML5 reads
// them.
const char16_t C1_REPLACEMENTS[32] = {0x20ac, 0x81,   0x201a, 0x0192, 0x201e, 0x2026, 0x2020, 0x2021,
                                      0x02c6, 0x2030, 0x0160, 0x2039, 0x0152, 0x8d,   0x017d, 0x8f,
                                      0x90,   0x2018, 0x2019, 0x201c, 0x201d, 0x2022, 0x2013, 0x2014,
                                      0x02dc, 0x2122, 0x0161, 0x203a, 0x0153, 0x9d,   0x017e, 0x0178};

// Code points that give no text at all: controls such as 0x1 and 0x7f, and noncharacters. The mask
// test finds the last two code points of each plane, for instance 0x1ffff & 0xfffe is 0xfffe.
bool dropped_code_point(char32_t c)
{
    return (c >= 0x1 && c <= 0x8) || c == 0xb || (c >= 0xe && c <= 0x1f) || (c >= 0x7f && c <= 0x9f) ||
           (c >= 0xfdd0 && c <= 0xfdef) || (c & 0xfffe) == 0xfffe;
}

QString numeric_reference(char32_t value, bool overflow)
{
    if (value == 0)
        return QString(QChar(0xFFFD));
    if (value == 0x0d)
        return QStringLiteral("\r");
    // This must come before dropped_code_point(), which covers 0x80 to 0x9f too. "&#150;" is 0x96,
    // index 22 in the table, and gives U+2013.
    if (!overflow && value >= 0x80 && value <= 0x9f)
        return QString(QChar(C1_REPLACEMENTS[value - 0x80]));
    if (overflow || value > 0x10ffff || (value >= 0xd800 && value <= 0xdfff))
        return QString(QChar(0xFFFD));
    if (dropped_code_point(value))
        return QString();
    return QString::fromUcs4(&value, 1);
}

int digit_value(QChar c, bool hex)
{
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (hex && u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (hex && u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

// Reads a reference that starts after "&#" at `i`; returns the number of characters used (0: none).
qsizetype read_numeric(const QString& text, qsizetype i, QString& out)
{
    const bool hex = i < text.size() && (text[i] == u'x' || text[i] == u'X');
    qsizetype j = hex ? i + 1 : i;
    char32_t value = 0;
    bool overflow = false;
    const qsizetype digits_start = j;
    for (; j < text.size(); ++j) {
        const int digit = digit_value(text[j], hex);
        if (digit < 0)
            break;
        // Once the value passes 0x10ffff it stops growing, so a long run of digits is still
        // consumed but cannot wrap around to a valid code point.
        if (!overflow)
            value = value * (hex ? 16 : 10) + char32_t(digit);
        overflow = overflow || value > 0x10ffff;
    }
    // "&#x;" and "&#;" have no digits; 0 makes unescape_html() keep the "&" as text.
    if (j == digits_start)
        return 0;
    if (j < text.size() && text[j] == u';')
        ++j;
    out = numeric_reference(value, overflow);
    return j - i;
}

bool name_stop(QChar c)
{
    return c == u'\t' || c == u'\n' || c == u'\f' || c == u' ' || c == u'<' || c == u'&' || c == u'#' ||
           c == u';';
}

// Reads a named reference after "&" at `i`: the whole name if known, else its longest known legacy prefix.
qsizetype read_named(const QString& text, qsizetype i, QString& out)
{
    qsizetype j = i;
    while (j < text.size() && j - i < 32 && !name_stop(text[j]))
        ++j;
    if (j == i)
        return 0;
    if (j < text.size() && text[j] == u';')
        ++j;
    const QByteArray name = text.mid(i, j - i).toUtf8();
    if (const char* characters = lookup(name)) {
        out = QString::fromUtf8(characters);
        return j - i;
    }
    // Tries shorter prefixes down to two bytes: "notit;" fails, as do "notit" and "noti", then
    // "not" matches, 3 is returned and "it;" stays in the text. Counting bytes as characters works
    // because the names of HTML references are ASCII.
    for (qsizetype length = name.size() - 1; length > 1; --length) {
        if (const char* characters = lookup(name.left(length))) {
            out = QString::fromUtf8(characters);
            return length;
        }
    }
    return 0;
}

bool is_ascii_letter(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

bool is_html_space(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f';
}

// Splits one string into calls on the handler. It keeps references to both, so it must not outlive
// them.
class Tokenizer
{
public:
    Tokenizer(const QString& html, HtmlTokenHandler& handler)
        : m_html(html)
        , m_handler(handler)
    {
    }

    // Alternates between plain text and the construct at the next "<". For "a < b", markup()
    // refuses the "<", so it joins the pending text, the scan moves on by one, and the handler
    // gets "a < b" in one call.
    void run()
    {
        qsizetype i = 0;
        while (i < m_html.size()) {
            const qsizetype lt = m_html.indexOf(u'<', i);
            text(m_html.mid(i, lt < 0 ? -1 : lt - i));
            if (lt < 0)
                break;
            const qsizetype after = markup(lt);
            if (after < 0) {
                m_text += u'<';
                i = lt + 1;
            } else {
                i = after;
            }
        }
        flush();
    }

private:
    void text(const QString& text) { m_text += text; }

    void flush()
    {
        if (!m_text.isEmpty())
            m_handler.text(unescape_html(m_text));
        m_text.clear();
    }

    // Handles the construct at `lt` ("<"); returns the index after it, or -1 when it is not markup.
    qsizetype markup(qsizetype lt)
    {
        const QStringView rest = QStringView(m_html).mid(lt);
        // An unclosed comment returns -1 here and does not fall through to the "<!" case, which
        // would end at the first ">". As elsewhere in this class, flush() runs only after the end
        // is found, so refused markup leaves the pending text whole.
        if (rest.startsWith(u"<!--")) {
            const qsizetype end = m_html.indexOf(QStringLiteral("-->"), lt + 4);
            return end < 0 ? -1 : (flush(), end + 3);
        }
        if (rest.startsWith(u"<!") || rest.startsWith(u"<?")) {
            const qsizetype end = m_html.indexOf(u'>', lt + 2);
            return end < 0 ? -1 : (flush(), end + 1);
        }
        if (rest.startsWith(u"</"))
            return end_tag(lt + 2);
        if (rest.size() > 1 && is_ascii_letter(rest[1]))
            return start_tag(lt + 1);
        return -1;
    }

    // Moves the caller's index to the character that ended the name: white space, "/", ">", NUL or
    // the end of the string.
    QString name_at(qsizetype& i) const
    {
        const qsizetype start = i;
        while (i < m_html.size() && !is_html_space(m_html[i]) && m_html[i] != u'/' && m_html[i] != u'>' &&
               m_html[i] != QChar(0))
            ++i;
        return m_html.mid(start, i - start).toLower();
    }

    // The index starts just past "</". "</>" vanishes without an end_tag call, and after a name
    // everything up to the next ">" is ignored, quotes included.
    qsizetype end_tag(qsizetype i)
    {
        if (i < m_html.size() && m_html[i] == u'>') {
            flush();
            return i + 1;
        }
        if (i >= m_html.size() || !is_ascii_letter(m_html[i])) {
            const qsizetype bogus_end = m_html.indexOf(u'>', i); // "</ x>" is a bogus comment
            return bogus_end < 0 ? -1 : (flush(), bogus_end + 1);
        }
        const QString name = name_at(i);
        const qsizetype end = m_html.indexOf(u'>', i);
        if (end < 0)
            return -1;
        flush();
        m_handler.end_tag(name);
        return end + 1;
    }

    // Finds the ">" that ends a start tag, passing over quoted attribute values; -1 when there is none.
    qsizetype tag_end(qsizetype i) const
    {
        QChar quote;
        bool after_equals = false;
        for (; i < m_html.size(); ++i) {
            const QChar c = m_html[i];
            if (!quote.isNull()) {
                if (c == quote)
                    quote = QChar();
            } else if (after_equals && (c == u'"' || c == u'\'')) {
                quote = c;
            } else if (c == u'>') {
                return i;
            }
            // Quotes open a value only after "=" and optional white space, so the ">" in title="x
            // > y" is passed over, while the apostrophe in "<p don't>" opens nothing.
            if (quote.isNull())
                after_equals = c == u'=' || (after_equals && is_html_space(c));
        }
        return -1;
    }

    qsizetype start_tag(qsizetype i)
    {
        const QString name = name_at(i);
        const qsizetype end = tag_end(i);
        if (end < 0)
            return -1;
        flush();
        m_handler.start_tag(name);
        // "<br/>" gives both calls at once, and "<script/>" returns here, before raw_text() could
        // take the markup after it as script content.
        if (m_html[end - 1] == u'/' && end - 1 >= i) {
            m_handler.end_tag(name);
            return end + 1;
        }
        if (name == QLatin1String("script") || name == QLatin1String("style"))
            return raw_text(end + 1, name);
        return end + 1;
    }

    // Script and style content goes to the handler as text, undecoded, up to its end tag.
    qsizetype raw_text(qsizetype i, const QString& name)
    {
        const QString closing = QStringLiteral("</") + name;
        qsizetype at = i;
        while (true) {
            at = m_html.indexOf(closing, at, Qt::CaseInsensitive);
            // Without an end tag the rest of the document is content and no end_tag() is reported,
            // so the extractor keeps skipping to the end.
            if (at < 0) {
                if (i < m_html.size())
                    m_handler.text(m_html.mid(i));
                return m_html.size();
            }
            const qsizetype next = at + closing.size();
            // A match counts only where the name ends: in a script, "</scripts>" is content and
            // the search goes on behind it.
            if (next >= m_html.size() || is_html_space(m_html[next]) || m_html[next] == u'>' ||
                m_html[next] == u'/')
                break;
            at = next;
        }
        if (at > i)
            m_handler.text(m_html.mid(i, at - i));
        const qsizetype end = m_html.indexOf(u'>', at);
        m_handler.end_tag(name);
        return end < 0 ? m_html.size() : end + 1;
    }

    const QString& m_html;
    HtmlTokenHandler& m_handler;
    QString m_text;
};

const char* const BLOCK_TAGS[] = {"p",     "br",    "h1",     "h2",     "h3",      "h4",     "h5",
                                  "h6",    "li",    "td",     "th",     "tr",      "div",    "table",
                                  "tbody", "thead", "footer", "header", "article", "section"};

bool is_block(const QString& name)
{
    return std::any_of(std::begin(BLOCK_TAGS), std::end(BLOCK_TAGS),
                       [&](const char* tag) { return name == QLatin1String(tag); });
}

bool is_line_break(QChar c)
{
    const char16_t u = c.unicode();
    return u == 0x0a || u == 0x0b || u == 0x0c || u == 0x0d || (u >= 0x1c && u <= 0x1e) || u == 0x85 ||
           u == 0x2028 || u == 0x2029;
}

// A CR LF pair is one break, and a break at the very end adds no empty line: "a\r\nb\n" gives "a"
// and "b".
QStringList split_lines(const QString& text)
{
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (is_line_break(text[i])) {
            lines.append(text.mid(start, i - start));
            if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
                ++i;
            start = i + 1;
        }
    }
    if (start < text.size())
        lines.append(text.mid(start));
    return lines;
}

QString strip(const QString& text, bool leading)
{
    qsizetype end = text.size();
    while (end > 0 && text::is_white_space(text[end - 1].unicode()))
        --end;
    qsizetype begin = 0;
    while (leading && begin < end && text::is_white_space(text[begin].unicode()))
        ++begin;
    return text.mid(begin, end - begin);
}

} // namespace

QString unescape_html(const QString& text)
{
    if (!text.contains(u'&'))
        return text;
    QString out;
    out.reserve(text.size());
    // One pass only: a replacement is not scanned again, so "&amp;lt;" becomes "&lt;" and not "<".
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != u'&') {
            out += text[i];
            continue;
        }
        QString replacement;
        const bool numeric = i + 1 < text.size() && text[i + 1] == u'#';
        const qsizetype used =
            numeric ? read_numeric(text, i + 2, replacement) : read_named(text, i + 1, replacement);
        if (used == 0) {
            out += u'&';
            continue;
        }
        out += replacement;
        // `used` counts from behind "&" or "&#", and the loop's own ++i adds one more: for "&#65;"
        // at 0, used is 3, i becomes 4 and then 5.
        i += used + (numeric ? 1 : 0);
    }
    return out;
}

void tokenize_html(const QString& html, HtmlTokenHandler& handler)
{
    Tokenizer(html, handler).run();
}

void HtmlTextExtractor::start_tag(const QString& name)
{
    if (name == QLatin1String("head") || name == QLatin1String("style") || name == QLatin1String("script"))
        m_skipping = name;
    // Breaks are added even while content is skipped; get_text() folds the surplus. A "<br/>" adds
    // two, one from each call, which shows as an empty line.
    if (is_block(name))
        m_pieces.append(QStringLiteral("\n"));
}

void HtmlTextExtractor::end_tag(const QString& name)
{
    if (!m_skipping.isEmpty() && name == m_skipping)
        m_skipping.clear();
    if (is_block(name))
        m_pieces.append(QStringLiteral("\n"));
}

void HtmlTextExtractor::text(const QString& text)
{
    if (m_skipping.isEmpty())
        m_pieces.append(text);
}

QString HtmlTextExtractor::get_text() const
{
    QStringList kept;
    bool previous_empty = false;
    // "<p>a</p><p>b</p>" collects "\na\n\nb\n", splits into "", "a", "", "b", and comes out as
    // "a\n\nb". Emptiness is judged after stripping, so lines of blanks count as empty.
    for (const QString& line : split_lines(m_pieces.join(QString()))) {
        const QString stripped = strip(line, false);
        if (stripped.isEmpty() && previous_empty)
            continue;
        previous_empty = stripped.isEmpty();
        kept.append(stripped);
    }
    return strip(kept.join(u'\n'), true);
}

QString html_to_text(const QString& html)
{
    HtmlTextExtractor extractor;
    tokenize_html(html, extractor);
    return extractor.get_text();
}

} // namespace mail
