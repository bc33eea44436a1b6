#include "mail/header_start.h"

#include <algorithm>

namespace mail {

namespace {

bool is_blank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Each run of CRs directly before an LF becomes one CR.
QByteArray collapse_cr_runs(const QByteArray& message)
{
    QByteArray result;
    result.reserve(message.size());
    qsizetype crs = 0;
    for (const char c : message) {
        if (c == '\r') {
            ++crs;
            continue;
        }
        result.append(c == '\n' ? std::min<qsizetype>(crs, 1) : crs, '\r');
        crs = 0;
        result.append(c);
    }
    result.append(crs, '\r');
    return result;
}

} // namespace

QByteArray readable_header_start(const QByteArray& message)
{
    QByteArray result = message;
    if (!result.contains('\n') && result.contains('\r'))
        result.replace("\r", "\r\n");
    else if (result.contains("\r\r\n"))
        result = collapse_cr_runs(result);
    qsizetype begin = 0;
    if (result.startsWith("\xEF\xBB\xBF"))
        begin = 3;
    while (begin < result.size() && is_blank(result[begin]))
        ++begin;
    if (begin > 0)
        result.remove(0, begin);
    return result;
}

} // namespace mail
