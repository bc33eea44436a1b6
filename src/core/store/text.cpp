/*
 * Trims and lower-cases text and turns UIDs into decimal text and back; the functions keep no
 * state and leave their arguments unchanged.
 */
#include "store/text.h"

#include "text/white_space.h"

#include <algorithm>
#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace store {

QString trimmed(const QString& text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    // None of the white-space characters lies outside the BMP, so code units suffice.
    while (begin < end && text::is_white_space(text.at(begin).unicode()))
        ++begin;
    // Stopping at begin makes text of nothing but white space end with begin == end, which yields
    // an empty result.
    while (end > begin && text::is_white_space(text.at(end - 1).unicode()))
        --end;
    return text.mid(begin, end - begin);
}

QString folded(const QString& text)
{
    icu::UnicodeString ustr(reinterpret_cast<const UChar*>(text.utf16()), static_cast<int32_t>(text.size()));
    ustr.toLower(icu::Locale::getRoot());
    // The buffer need not be NUL-terminated, so the length goes along; it can differ from the
    // input's, as U+0130 becomes two code units.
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
    // toULongLong alone would also accept a sign or surrounding spaces, such as "+5".
    const bool digits_only = !text.isEmpty() && std::all_of(text.begin(), text.end(),
                                                            [](QChar c) { return c >= u'0' && c <= u'9'; });
    bool ok = false;
    const quint64 uid = digits_only ? text.toULongLong(&ok) : 0;
    // Digits beyond 64 bits, such as 18446744073709551616, leave ok false and give 0.
    return ok ? uid : 0;
}

} // namespace store
