#include "mail/mail_date.h"

#include "timestamp/local_timestamp.h"

#include <QDate>
#include <QRegularExpression>
#include <QStringList>
#include <algorithm>
#include <cstdlib>
#include <optional>

namespace mail {

namespace {

const char* const MONTHS[] = {"jan",     "feb",      "mar",       "apr",     "may",      "jun",
                              "jul",     "aug",      "sep",       "oct",     "nov",      "dec",
                              "january", "february", "march",     "april",   "may",      "june",
                              "july",    "august",   "september", "october", "november", "december"};
const char* const DAYS[] = {"mon", "tue", "wed", "thu", "fri", "sat", "sun"};

struct Zone
{
    const char* name;
    int hhmm;
};
const Zone ZONES[] = {{"UT", 0},     {"UTC", 0},    {"GMT", 0},    {"Z", 0},      {"AST", -400},
                      {"ADT", -300}, {"EST", -500}, {"EDT", -400}, {"CST", -600}, {"CDT", -500},
                      {"MST", -700}, {"MDT", -600}, {"PST", -800}, {"PDT", -700}};

int month(const QString& name)
{
    for (int i = 0; i < 24; ++i) {
        if (name == QLatin1String(MONTHS[i]))
            return i % 12 + 1;
    }
    return 0;
}

std::optional<int> integer(const QString& text)
{
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    return ok ? std::optional<int>(value) : std::nullopt;
}

void chop_comma(QString& text)
{
    if (text.endsWith(u','))
        text.chop(1);
}

struct Parsed
{
    int year, month, day, hour, minute, second;
    std::optional<int> offset_seconds;
};

// The value with every comment, nested ones included, turned into one space: a comment may stand between
// any two fields ("00:19:00 (EDT) -0400"), and left in place it would take the zone's field. A backslash
// in a comment quotes the next character; a comment left open runs to the end of the value.
QString without_comments(const QString& value)
{
    QString out;
    out.reserve(value.size());
    int depth = 0;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        if (depth > 0 && c == u'\\') {
            ++i;
        } else if (c == u'(') {
            if (depth++ == 0)
                out += u' ';
        } else if (depth > 0 && c == u')') {
            --depth;
        } else if (depth == 0) {
            out += c;
        }
    }
    return out;
}

// Splits a date into day, month, year, time and zone, in the lenient way mail libraries share: day name
// and comma optional, RFC 850 dashes, a zone glued to the time; anything after the zone is ignored.
std::optional<QStringList> five_fields(const QString& value)
{
    // Compiled once per thread: building the pattern for every date cost more than the rest of the
    // date parsing, on every header of a fetch.
    thread_local const QRegularExpression white_space(QStringLiteral("\\s+"));
    // The obsolete time allows blanks and comments around its colons ("09(x):   55  :  06"); with the
    // comments gone, the blanks go too, so that the time stays one field.
    thread_local const QRegularExpression spaced_colon(QStringLiteral("\\s*:\\s*"));
    QStringList data = without_comments(value)
                           .replace(spaced_colon, QStringLiteral(":"))
                           .split(white_space, Qt::SkipEmptyParts);
    if (data.isEmpty())
        return std::nullopt;
    const QString first = data[0].toLower();
    if (first.endsWith(u',') || std::find(std::begin(DAYS), std::end(DAYS), first) != std::end(DAYS)) {
        data.removeFirst();
    } else if (const qsizetype comma = data[0].lastIndexOf(u','); comma >= 0) {
        data[0] = data[0].mid(comma + 1);
    }
    if (data.size() == 3) {
        const QStringList dashed = data[0].split(u'-');
        if (dashed.size() == 3)
            data = dashed + data.mid(1);
    }
    if (data.size() == 4) {
        const QString zone = data[3];
        qsizetype sign = zone.indexOf(u'+');
        if (sign < 0)
            sign = zone.indexOf(u'-');
        if (sign > 0) {
            data[3] = zone.left(sign);
            data.append(zone.mid(sign));
        } else {
            data.append(QString());
        }
    }
    if (data.size() < 5)
        return std::nullopt;
    return data.mid(0, 5);
}

std::optional<int> offset_seconds(const QString& zone)
{
    const QString tz = zone.toUpper();
    std::optional<int> hhmm;
    for (const Zone& known : ZONES) {
        if (tz == QLatin1String(known.name))
            hhmm = known.hhmm;
    }
    if (!hhmm) {
        hhmm = integer(tz);
        if (hhmm && *hhmm == 0 && tz.startsWith(u'-'))
            return std::nullopt; // -0000: the local time of an unknown zone
    }
    if (!hhmm)
        return std::nullopt;
    // In 64 bits: a zone of many digits must not overflow. An offset of a day or more is no zone and is
    // capped at one day, which the validity check refuses.
    const qint64 value = *hhmm;
    const qint64 magnitude = value < 0 ? -value : value;
    const qint64 seconds = std::min<qint64>((magnitude / 100) * 3600 + (magnitude % 100) * 60, 86400);
    return static_cast<int>(value < 0 ? -seconds : seconds);
}

// Obsolete short years: two digits (or one) are 2000 to 2049 below 50 and 1950 to 1999 from 50 on; three
// digits count from 1900 ("125" is 2025). Four or more digits are the year as written.
int full_year(const QString& text, int year)
{
    const qsizetype digits = text.trimmed().size();
    if (year < 0)
        return year;
    if (digits <= 2)
        return year + (year < 50 ? 2000 : 1900);
    if (digits == 3)
        return year + 1900;
    return year;
}

// Day and month in either order, time and year swapped, "." as time separator, two-digit years.
std::optional<Parsed> parse(const QString& value)
{
    const std::optional<QStringList> fields = five_fields(value);
    if (!fields)
        return std::nullopt;
    const QStringList& data = *fields;
    QString dd = data[0], mm = data[1].toLower(), yy = data[2], tm = data[3], tz = data[4];
    int month_number = month(mm);
    if (month_number == 0) {
        std::swap(dd, mm);
        mm = mm.toLower();
        month_number = month(mm);
        if (month_number == 0)
            return std::nullopt;
    }
    chop_comma(dd);
    if (yy.indexOf(u':') > 0)
        std::swap(yy, tm);
    chop_comma(yy);
    if (yy.isEmpty())
        return std::nullopt;
    if (!yy[0].isDigit())
        std::swap(yy, tz);
    chop_comma(tm);
    QStringList time = tm.split(u':');
    if (time.size() == 1 && tm.contains(u'.'))
        time = tm.split(u'.');
    if (time.size() == 2)
        time.append(QStringLiteral("0"));
    if (time.size() != 3)
        return std::nullopt;
    const auto year = integer(yy), day = integer(dd), hour = integer(time[0]), minute = integer(time[1]),
               second = integer(time[2]);
    if (!year || !day || !hour || !minute || !second)
        return std::nullopt;
    Parsed parsed{full_year(yy, *year), month_number, *day, *hour, *minute, *second, std::nullopt};
    parsed.offset_seconds = offset_seconds(tz);
    return parsed;
}

bool valid(const Parsed& p)
{
    return p.year >= 1 && p.year <= 9999 && QDate::isValid(p.year, p.month, p.day) && p.hour >= 0 &&
           p.hour <= 23 && p.minute >= 0 && p.minute <= 59 && p.second >= 0 && p.second <= 59 &&
           (!p.offset_seconds || std::abs(*p.offset_seconds) < 86400);
}

} // namespace

QString format_received_at(const QString& date_value)
{
    const std::optional<Parsed> parsed = parse(date_value);
    if (!parsed || !valid(*parsed))
        return timestamp::local_timestamp();
    QString text = QStringLiteral("%1-%2-%3T%4:%5:%6")
                       .arg(parsed->year, 4, 10, QLatin1Char('0'))
                       .arg(parsed->month, 2, 10, QLatin1Char('0'))
                       .arg(parsed->day, 2, 10, QLatin1Char('0'))
                       .arg(parsed->hour, 2, 10, QLatin1Char('0'))
                       .arg(parsed->minute, 2, 10, QLatin1Char('0'))
                       .arg(parsed->second, 2, 10, QLatin1Char('0'));
    if (parsed->offset_seconds) {
        const int offset = std::abs(*parsed->offset_seconds) / 60;
        text += QStringLiteral("%1%2:%3")
                    .arg(QChar(*parsed->offset_seconds < 0 ? u'-' : u'+'))
                    .arg(offset / 60, 2, 10, QLatin1Char('0'))
                    .arg(offset % 60, 2, 10, QLatin1Char('0'));
    }
    return text;
}

} // namespace mail
