/*
 * Turns stored timestamp text into date, time and zone values and, on request, into an instant.
 * from_stored matches the text against one regular expression and reads its numbered groups; a
 * failed check returns a stamp that holds the text alone. now() runs the freshly written local
 * time through the same parser, and date_time() builds its result from the parsed fields.
 */
#include "timestamp/timestamp.h"

#include "timestamp/local_timestamp.h"

#include <QRegularExpression>

namespace timestamp {

namespace {

const QRegularExpression& stored_form()
{
    // Compiled once, on first use. The callers rely on the group numbers: 1 to 3 are the date, 4
    // the separator, 5 to 8 the time with its fraction, 9 the whole zone, and 10 to 12 the sign,
    // hours and minutes of an offset.
    static const QRegularExpression form(QStringLiteral(
        "^(\\d{4})-(\\d{2})-(\\d{2})"
        "(?:([T ])(\\d{2}):(\\d{2})(?::(\\d{2})(?:\\.(\\d{1,9}))?)?(Z|([+-])(\\d{2}):(\\d{2}))?)?$"));
    return form;
}

int number(const QRegularExpressionMatch& match, int group)
{
    return match.capturedView(group).toInt();
}

} // namespace

Timestamp Timestamp::from_stored(const QString& text)
{
    Timestamp stamp;
    stamp.m_text = text;
    const QRegularExpressionMatch match = stored_form().match(text);
    if (!match.hasMatch())
        return stamp;
    // Every field has a fixed width in the form, so a date and time that exist are written back by
    // the text itself: nothing is rebuilt from the parts.
    const QDate date(number(match, 1), number(match, 2), number(match, 3));
    QTime time(0, 0);
    const bool has_time = match.hasCaptured(4);
    Zone zone = Zone::None;
    int offset_seconds = 0;
    if (has_time) {
        const QStringView fraction = match.capturedView(8);
        // Padding makes the digits count as a fraction: ".5" becomes "500", which is 500 ms and
        // not 5, while ".123456" is cut to "123".
        const int millis =
            fraction.isEmpty() ? 0 : fraction.left(3).toString().leftJustified(3, u'0').toInt();
        time = QTime(number(match, 5), number(match, 6), match.hasCaptured(7) ? number(match, 7) : 0, millis);
        if (match.capturedView(9) == u"Z") {
            zone = Zone::Utc;
        } else if (match.hasCaptured(9)) {
            const int hours = number(match, 11), minutes = number(match, 12);
            // The pattern takes any two digits here, and the validity checks on date and time
            // below do not see the offset.
            if (hours > 23 || minutes > 59)
                return stamp;
            zone = Zone::Offset;
            // The sign covers hours and minutes together: "-05:30" gives -60 * (5 * 60 + 30) =
            // -19800 seconds.
            offset_seconds = (match.capturedView(10) == u"-" ? -60 : 60) * (hours * 60 + minutes);
        }
    }
    if (!date.isValid() || !time.isValid())
        return stamp;
    // Set only after the last check, because is_valid() looks at m_date alone.
    stamp.m_date = date;
    stamp.m_time = time;
    stamp.m_has_time = has_time;
    stamp.m_zone = zone;
    stamp.m_offset_seconds = offset_seconds;
    return stamp;
}

Timestamp Timestamp::now()
{
    return from_stored(local_timestamp());
}

QDateTime Timestamp::date_time() const
{
    if (!is_valid())
        return {};
    switch (m_zone) {
    case Zone::Utc:
        return QDateTime(m_date, m_time, Qt::UTC);
    case Zone::Offset:
        return QDateTime(m_date, m_time, Qt::OffsetFromUTC, m_offset_seconds);
    case Zone::None:
        break;
    }
    return QDateTime(m_date, m_time);
}

} // namespace timestamp
