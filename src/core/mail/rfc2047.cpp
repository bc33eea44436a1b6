#include "mail/rfc2047.h"

#include "mail/base64.h"
#include "mail/charsets.h"
#include "text/white_space.h"

#include <QStringDecoder>
#include <cstring>
#include <optional>
#include <vector>

namespace mail {

namespace {

struct Word
{
    QByteArray bytes;                  // plain text, or the decoded bytes of an encoded word
    std::optional<QByteArray> charset; // null for plain text; lower case
};

struct EncodedWord
{
    qsizetype begin = -1;
    qsizetype end = -1;
    QByteArray charset;
    char encoding = 0;
    QByteArray text;
};

// Finds the next "=?charset?B|Q?text?=" at or after `from`; the charset holds no "?" and the text ends at
// the first "?=" after it. `mark` only grows from one candidate to the next, so the "?=" and the line
// break before it are kept while they still lie ahead: each byte is searched once, and decoding a value
// of many words (or of many unclosed ones) stays linear in its length.
EncodedWord find_encoded_word(const QByteArray& line, qsizetype from)
{
    qsizetype close = -1;   // the first "?=" at or after mark + 3
    qsizetype newline = -1; // the first LF from mark + 3 on, or `close` when there is none before it
    for (qsizetype start = line.indexOf("=?", from); start >= 0; start = line.indexOf("=?", start + 1)) {
        const qsizetype mark = line.indexOf('?', start + 2);
        if (mark < 0)
            break;
        if (mark + 2 >= line.size() || line[mark + 2] != '?')
            continue;
        const char encoding = char(QChar::toLower(ushort(uchar(line[mark + 1]))));
        if (encoding != 'b' && encoding != 'q')
            continue;
        if (close < mark + 3) {
            close = line.indexOf("?=", mark + 3);
            if (close < 0)
                break; // no later word can close either
        }
        if (newline < mark + 3) {
            const char* text = line.constData() + mark + 3;
            const void* found = std::memchr(text, '\n', size_t(close - mark - 3));
            newline = found ? mark + 3 + (static_cast<const char*>(found) - text) : close;
        }
        if (newline < close)
            continue; // a word never spans a fold
        return {start, close + 2, line.mid(start + 2, mark - start - 2).toLower(), encoding,
                line.mid(mark + 3, close - mark - 3)};
    }
    return {};
}

bool all_space(const QByteArray& text)
{
    for (const char c : text) {
        if (!text::is_white_space_byte(c))
            return false;
    }
    return !text.isEmpty();
}

// Splits at the line boundaries a 7-bit text can hold: CR LF, CR, LF, VT, FF and U+001C to U+001E.
std::vector<QByteArray> split_lines(const QByteArray& value)
{
    std::vector<QByteArray> lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const char c = value[i];
        if (c == '\n' || c == '\r' || c == '\v' || c == '\f' || (c >= 0x1c && c <= 0x1e)) {
            lines.push_back(value.mid(start, i - start));
            if (c == '\r' && i + 1 < value.size() && value[i + 1] == '\n')
                ++i;
            start = i + 1;
        }
    }
    if (start < value.size())
        lines.push_back(value.mid(start));
    return lines;
}

int hex(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Q encoding: "_" is a space, "=XX" a byte; any other "=" stays as written.
QByteArray decode_q(const QByteArray& text)
{
    QByteArray out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '_') {
            out.append(' ');
        } else if (c == '=' && i + 2 < text.size() && hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0) {
            out.append(char(hex(text[i + 1]) * 16 + hex(text[i + 2])));
            i += 2;
        } else {
            out.append(c);
        }
    }
    return out;
}

// Appends plain text to the words; text right after a plain piece joins it, so that the white space on
// both sides of a fold is one piece.
void add_plain(std::vector<Word>& words, const QByteArray& plain)
{
    if (plain.isEmpty())
        return;
    if (!words.empty() && !words.back().charset)
        words.back().bytes += plain;
    else
        words.push_back({plain, std::nullopt});
}

// Unfolds the value as it splits it into words: a line break goes and the white space after it stays
// (a break with none after it reads as one space); the leading white space of the value goes. Encoded
// words are looked for line by line, as none spans a fold.
std::vector<Word> split_words(const QByteArray& value)
{
    std::vector<Word> words;
    bool first = true;
    for (QByteArray line : split_lines(value)) {
        if (line.isEmpty())
            continue;
        if (first) {
            qsizetype skip = 0;
            while (skip < line.size() && text::is_white_space_byte(line[skip]))
                ++skip;
            line.remove(0, skip);
            first = false;
        } else if (!text::is_white_space_byte(line[0])) {
            line.prepend(' ');
        }
        qsizetype at = 0;
        while (true) {
            const EncodedWord word = find_encoded_word(line, at);
            add_plain(words, line.mid(at, word.begin < 0 ? -1 : word.begin - at));
            if (word.begin < 0)
                break;
            words.push_back(
                {word.encoding == 'b' ? decode_base64(word.text) : decode_q(word.text), word.charset});
            at = word.end;
        }
    }
    return words;
}

// White space that stands alone between two encoded words is dropped.
void drop_space_between_encoded(std::vector<Word>& words)
{
    std::vector<Word> kept;
    kept.reserve(words.size());
    for (size_t n = 0; n < words.size(); ++n) {
        const bool between = n > 0 && n + 1 < words.size() && words[n - 1].charset && words[n + 1].charset &&
                             !words[n].charset && all_space(words[n].bytes);
        if (!between)
            kept.push_back(std::move(words[n]));
    }
    words = std::move(kept);
}

// "utf-8*ja" names the charset utf-8 in the language ja (RFC 2231).
QString charset_without_language(const QByteArray& charset)
{
    const qsizetype star = charset.indexOf('*');
    return QString::fromLatin1(star < 0 ? charset : charset.left(star));
}

} // namespace

QByteArray header_value_from_raw(const QByteArray& raw)
{
    qsizetype begin = 0;
    while (begin < raw.size() && (raw[begin] == ' ' || raw[begin] == '\t'))
        ++begin;
    qsizetype end = raw.size();
    while (end > begin && (raw[end - 1] == '\n' || raw[end - 1] == '\r'))
        --end;
    return raw.mid(begin, end - begin);
}

QString decode_8bit_header(const QByteArray& value)
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(value);
    return utf8.hasError() ? QString::fromLatin1(value) : text;
}

QString decode_header_value(const QByteArray& value)
{
    for (const char c : value) {
        if (static_cast<unsigned char>(c) >= 0x80)
            return decode_8bit_header(value);
    }
    if (find_encoded_word(value, 0).begin < 0 && !value.contains('\x1b'))
        return QString::fromLatin1(value);
    if (find_encoded_word(value, 0).begin < 0)
        return decode_str(value, QString());

    std::vector<Word> words = split_words(value);
    drop_space_between_encoded(words);
    QString text;
    size_t n = 0;
    while (n < words.size()) {
        const std::optional<QByteArray> charset = words[n].charset;
        QByteArray run = words[n].bytes;
        for (++n; n < words.size() && words[n].charset == charset; ++n)
            run.append(words[n].bytes);
        text += charset ? decode_str(run, charset_without_language(*charset)) : decode_str(run, QString());
    }
    return text;
}

} // namespace mail
