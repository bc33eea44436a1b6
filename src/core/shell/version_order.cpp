#include "shell/version_order.h"

#include <algorithm>

namespace shell {
namespace {

// Decimal digits are ASCII only: a full-width or other script digit is not part of a version.
bool is_ascii_digit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

// Compares two runs without leading zeros as numbers: the longer is greater, equal lengths compare as text.
int compare_runs(const QString& a, const QString& b)
{
    if (a.size() != b.size())
        return a.size() < b.size() ? -1 : 1;
    return QString::compare(a, b, Qt::CaseSensitive);
}

} // namespace

QStringList parse_version(const QString& text)
{
    QStringList runs;
    qsizetype i = 0;
    while (i < text.size()) {
        if (!is_ascii_digit(text[i])) {
            ++i;
            continue;
        }
        const qsizetype start = i;
        while (i < text.size() && is_ascii_digit(text[i]))
            ++i;
        qsizetype first = start;
        while (first < i - 1 && text[first] == QLatin1Char('0'))
            ++first;
        runs.append(text.mid(first, i - first));
    }
    return runs;
}

bool is_newer(const QString& latest, const QString& current)
{
    const QStringList a = parse_version(latest);
    const QStringList b = parse_version(current);
    const qsizetype common = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < common; ++i) {
        if (const int order = compare_runs(a[i], b[i]); order != 0)
            return order > 0;
    }
    return a.size() > b.size();
}

} // namespace shell
