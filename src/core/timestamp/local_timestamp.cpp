/*
 * Reads the system clock once and derives both the seconds and the microsecond fraction from that
 * reading, so the two parts belong to the same instant.
 */
#include "timestamp/local_timestamp.h"

#include <QDateTime>
#include <chrono>

namespace timestamp {

QString local_timestamp()
{
    const auto now = std::chrono::system_clock::now();
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count();
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(micros / 1000);
    const qint64 fraction = micros % 1000000;
    QString out = local.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
    // Zero padding to six digits turns 1500 microseconds into .001500 rather than .1500.
    if (fraction != 0)
        out += QStringLiteral(".%1").arg(fraction, 6, 10, QLatin1Char('0'));
    return out;
}

} // namespace timestamp
