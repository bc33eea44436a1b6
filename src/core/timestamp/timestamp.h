#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTime>

namespace timestamp {

// A date and time as the database keeps it in its TEXT columns, held as values in memory and written back
// exactly as it was read. The forms read are those the program writes and those found in older
// databases:
//   YYYY-MM-DD
//   YYYY-MM-DDTHH:MM, YYYY-MM-DDTHH:MM:SS, YYYY-MM-DDTHH:MM:SS.f (one to nine fraction digits)
//   (also with a space in place of the T) each optionally followed by Z or an offset +HH:MM / -HH:MM.
// A time without zone is local time. Text in no such form, or naming no real date or time, is kept as it
// stands: is_valid() is false, date_time() is invalid, and to_stored() gives the text back unchanged, so
// that no row read and written again loses what it held. Immutable; any thread may use it.
class Timestamp
{
public:
    // Invalid; stored as empty text.
    Timestamp() = default;

    static Timestamp from_stored(const QString& text);
    // The local time now, in the form timestamp::local_timestamp writes.
    static Timestamp now();

    // The text it was read from, unchanged.
    QString to_stored() const { return m_text; }
    bool is_valid() const { return m_date.isValid(); }

    // The wall-clock date and time as written (not converted to another zone); null when not valid. The
    // time carries milliseconds; finer fraction digits are kept only for to_stored().
    QDate date() const { return m_date; }
    QTime time() const { return m_time; }
    // False for a date written without a time (time() is then midnight).
    bool has_time() const { return m_has_time; }
    // The instant: in the written offset (UTC for Z) or, without zone, local time. Invalid when not valid.
    QDateTime date_time() const;

    bool operator==(const Timestamp&) const = default;

private:
    enum class Zone : unsigned char { None, Utc, Offset };

    // The parts are read from m_text; two values are equal when their texts are.
    QString m_text;
    QDate m_date;
    QTime m_time;
    bool m_has_time = false;
    Zone m_zone = Zone::None;
    int m_offset_seconds = 0; // of the written offset; "-00:00" and "+00:00" differ only in m_text
};

} // namespace timestamp
