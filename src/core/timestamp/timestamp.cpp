#include "timestamp/timestamp.h"

#include "timestamp/local_timestamp.h"

#include <QRegularExpression>

namespace timestamp {

namespace {

const QRegularExpression& stored_form()
{
    static const QRegularExpression form(QStringLiteral(
        "^(\\d{4})-(\\d{2})-(\\d{2})"
        "(?:([T ])(\\d{2}):(\\d{2})(?::(\\d{2})(?:\\.(\\d{1,9}))?)?(Z|([+-])(\\d{2}):(\\d{2}))?)?$"));
    return form;
}

int number(const QRegularExpressionMatch& match, int group)
{
    return match.capturedView(group).toInt();
}

QString two_digits(int value)
{
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

} // namespace

Timestamp Timestamp::unreadable(const QString& text)
{
    Timestamp stamp;
    stamp.m_unreadable = text;
    return stamp;
}

Timestamp Timestamp::from_stored(const QString& text)
{
    const QRegularExpressionMatch match = stored_form().match(text);
    if (!match.hasMatch())
        return unreadable(text);
    Timestamp stamp;
    stamp.m_date = QDate(number(match, 1), number(match, 2), number(match, 3));
    stamp.m_time = QTime(0, 0);
    stamp.m_has_time = match.hasCaptured(4);
    if (stamp.m_has_time) {
        stamp.m_separator = match.capturedView(4).front();
        stamp.m_has_seconds = match.hasCaptured(7);
        const QStringView fraction = match.capturedView(8);
        stamp.m_fraction_digits = static_cast<int>(fraction.size());
        stamp.m_fraction = fraction.toInt();
        const int millis =
            fraction.isEmpty() ? 0 : fraction.left(3).toString().leftJustified(3, u'0').toInt();
        stamp.m_time =
            QTime(number(match, 5), number(match, 6), stamp.m_has_seconds ? number(match, 7) : 0, millis);
        if (match.capturedView(9) == u"Z") {
            stamp.m_zone = Zone::Utc;
        } else if (match.hasCaptured(9)) {
            const int hours = number(match, 11), minutes = number(match, 12);
            stamp.m_zone = Zone::Offset;
            stamp.m_offset_negative = match.capturedView(10) == u"-";
            stamp.m_offset_minutes = hours * 60 + minutes;
            if (hours > 23 || minutes > 59)
                return unreadable(text);
        }
    }
    // The written text must come back as it was, or the value would change what the row holds.
    if (!stamp.m_date.isValid() || !stamp.m_time.isValid() || stamp.to_stored() != text)
        return unreadable(text);
    return stamp;
}

Timestamp Timestamp::now()
{
    return from_stored(local_timestamp());
}

QString Timestamp::to_stored() const
{
    if (!is_valid())
        return m_unreadable;
    QString text = m_date.toString(QStringLiteral("yyyy-MM-dd"));
    if (!m_has_time)
        return text;
    text += m_separator + two_digits(m_time.hour()) + QLatin1Char(':') + two_digits(m_time.minute());
    if (m_has_seconds)
        text += QLatin1Char(':') + two_digits(m_time.second());
    if (m_fraction_digits > 0)
        text += QStringLiteral(".%1").arg(m_fraction, m_fraction_digits, 10, QLatin1Char('0'));
    if (m_zone == Zone::Utc) {
        text += QLatin1Char('Z');
    } else if (m_zone == Zone::Offset) {
        text += QLatin1Char(m_offset_negative ? '-' : '+') + two_digits(m_offset_minutes / 60) +
                QLatin1Char(':') + two_digits(m_offset_minutes % 60);
    }
    return text;
}

QDateTime Timestamp::date_time() const
{
    if (!is_valid())
        return {};
    switch (m_zone) {
    case Zone::Utc:
        return QDateTime(m_date, m_time, Qt::UTC);
    case Zone::Offset:
        return QDateTime(m_date, m_time, Qt::OffsetFromUTC,
                         (m_offset_negative ? -60 : 60) * m_offset_minutes);
    case Zone::None:
        break;
    }
    return QDateTime(m_date, m_time);
}

} // namespace timestamp
