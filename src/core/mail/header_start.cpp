/*
 * Repairs the start of a message on one working copy: line ends first, then the byte-order mark,
 * then leading white space.
 */
#include "mail/header_start.h"

namespace mail {

namespace {

bool is_blank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

} // namespace

QByteArray readable_header_start(const QByteArray& message)
{
    QByteArray result = message;
    if (!result.contains('\n') && result.contains('\r'))
        result.replace("\r", "\r\n");
    qsizetype begin = 0;
    if (result.startsWith("\xEF\xBB\xBF"))
        begin = 3;
    // CR and LF count as blank here, so "\r\n \tFrom:" loses four bytes.
    while (begin < result.size() && is_blank(result[begin]))
        ++begin;
    if (begin > 0)
        result.remove(0, begin);
    return result;
}

} // namespace mail
