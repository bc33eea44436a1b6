#include "fetch/fetch_outcome.h"

#include "store/schema.h"
#include "store/text.h"

namespace fetch {

void record_fetch_outcome(int count, bool had_error, bool stopped)
{
    store::set_setting(QStringLiteral("last_fetch_at"), store::local_timestamp());
    store::set_setting(QStringLiteral("last_fetch_count"), QString::number(count));
    store::set_setting(QStringLiteral("last_fetch_ok"),
                       had_error ? QStringLiteral("0") : QStringLiteral("1"));
    store::set_setting(QStringLiteral("last_fetch_stopped"),
                       stopped && !had_error ? QStringLiteral("1") : QStringLiteral("0"));
}

std::optional<LastFetch> last_fetch()
{
    const std::optional<QString> ok = store::get_setting(QStringLiteral("last_fetch_ok"));
    if (!ok)
        return std::nullopt;
    LastFetch last;
    last.at = store::get_setting(QStringLiteral("last_fetch_at")).value_or(QString());
    bool is_number = false;
    const int count =
        store::get_setting(QStringLiteral("last_fetch_count")).value_or(QString()).toInt(&is_number);
    if (is_number)
        last.count = count;
    if (*ok != QLatin1String("1"))
        last.end = FetchEnd::Failed;
    else if (store::get_setting(QStringLiteral("last_fetch_stopped")) == QStringLiteral("1"))
        last.end = FetchEnd::Stopped;
    return last;
}

} // namespace fetch
