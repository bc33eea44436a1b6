#include "store/text.h"

#include <algorithm>
#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace store {

namespace {

bool is_white_space(char32_t c)
{
    // The characters that count as white space for trimming: the ASCII controls \t..\r and \x1c..\x1f,
    // the space, NEL, and every Unicode space, line and paragraph separator.
    if ((c >= 0x09 && c <= 0x0d) || (c >= 0x1c && c <= 0x20) || c == 0x85 || c == 0xa0)
        return true;
    if (c < 0x1680)
        return false;
    return c == 0x1680 || (c >= 0x2000 && c <= 0x200a) || c == 0x2028 || c == 0x2029 || c == 0x202f ||
           c == 0x205f || c == 0x3000;
}

} // namespace

QString trimmed(const QString& text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    // None of the white-space characters lies outside the BMP, so code units suffice.
    while (begin < end && is_white_space(text.at(begin).unicode()))
        ++begin;
    while (end > begin && is_white_space(text.at(end - 1).unicode()))
        --end;
    return text.mid(begin, end - begin);
}

QString folded(const QString& text)
{
    icu::UnicodeString ustr(reinterpret_cast<const UChar*>(text.utf16()), static_cast<int32_t>(text.size()));
    ustr.toLower(icu::Locale::getRoot());
    return QString(reinterpret_cast<const QChar*>(ustr.getBuffer()), ustr.length());
}

} // namespace store

namespace store {

QString uid_text(quint64 uid)
{
    return QString::number(uid);
}

quint64 uid_from_text(const QString& text)
{
    const bool digits_only = !text.isEmpty() && std::all_of(text.begin(), text.end(),
                                                            [](QChar c) { return c >= u'0' && c <= u'9'; });
    bool ok = false;
    const quint64 uid = digits_only ? text.toULongLong(&ok) : 0;
    return ok ? uid : 0;
}

} // namespace store
