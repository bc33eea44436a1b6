#include "fetch/fetch_outcome.h"

#include "store/accounts.h"
#include "store/schema.h"
#include "store/sqlite.h"
#include "store/text.h"

#include <QStringList>
#include <algorithm>

namespace fetch {

namespace {

const QString FAILED_ACCOUNTS_KEY = QStringLiteral("last_fetch_failed_accounts");

// The keys of an account's record: "last_fetch_at/7", "last_fetch_count/7", "last_fetch_end/7".
QString account_key(const char* name, qint64 account_id)
{
    return QStringLiteral("%1/%2").arg(QLatin1String(name)).arg(account_id);
}

QString end_word(FetchEnd end)
{
    switch (end) {
    case FetchEnd::Failed:
        return QStringLiteral("failed");
    case FetchEnd::Stopped:
        return QStringLiteral("stopped");
    case FetchEnd::Completed:
        break;
    }
    return QStringLiteral("ok");
}

std::optional<int> stored_count(const QString& key)
{
    bool is_number = false;
    const int count = store::get_setting(key).value_or(QString()).toInt(&is_number);
    return is_number ? std::optional<int>(count) : std::nullopt;
}

QList<qint64> id_list(const QString& text)
{
    QList<qint64> ids;
    for (const QString& part : text.split(u',', Qt::SkipEmptyParts)) {
        bool is_number = false;
        const qint64 id = part.toLongLong(&is_number);
        if (is_number)
            ids.append(id);
    }
    return ids;
}

QString id_text(const QList<qint64>& ids)
{
    QStringList parts;
    for (const qint64 id : ids)
        parts.append(QString::number(id));
    return parts.join(u',');
}

} // namespace

void record_fetch_outcome(int count, bool had_error, bool stopped, const QList<qint64>& failed_accounts)
{
    store::set_setting(QStringLiteral("last_fetch_at"), store::local_timestamp());
    store::set_setting(QStringLiteral("last_fetch_count"), QString::number(count));
    store::set_setting(QStringLiteral("last_fetch_ok"),
                       had_error ? QStringLiteral("0") : QStringLiteral("1"));
    store::set_setting(QStringLiteral("last_fetch_stopped"),
                       stopped && !had_error ? QStringLiteral("1") : QStringLiteral("0"));
    store::set_setting(FAILED_ACCOUNTS_KEY, had_error ? id_text(failed_accounts) : QString());
}

std::optional<LastFetch> last_fetch()
{
    const std::optional<QString> ok = store::get_setting(QStringLiteral("last_fetch_ok"));
    if (!ok)
        return std::nullopt;
    LastFetch last;
    last.at = store::get_setting(QStringLiteral("last_fetch_at")).value_or(QString());
    last.count = stored_count(QStringLiteral("last_fetch_count"));
    if (*ok != QLatin1String("1"))
        last.end = FetchEnd::Failed;
    else if (store::get_setting(QStringLiteral("last_fetch_stopped")) == QStringLiteral("1"))
        last.end = FetchEnd::Stopped;
    return last;
}

void record_account_outcome(qint64 account_id, int count, FetchEnd end)
{
    store::Connection& db = store::get_connection();
    // One transaction: a reader never sees the count of one run with the end of another.
    store::Transaction tx(db, store::Transaction::Mode::Immediate);
    store::set_setting(account_key("last_fetch_at", account_id), store::local_timestamp());
    store::set_setting(account_key("last_fetch_count", account_id), QString::number(count));
    store::set_setting(account_key("last_fetch_end", account_id), end_word(end));
    tx.commit();
}

std::optional<LastFetch> last_account_fetch(qint64 account_id)
{
    const std::optional<QString> end = store::get_setting(account_key("last_fetch_end", account_id));
    if (!end)
        return std::nullopt;
    LastFetch last;
    last.at = store::get_setting(account_key("last_fetch_at", account_id)).value_or(QString());
    last.count = stored_count(account_key("last_fetch_count", account_id));
    if (*end == QLatin1String("failed"))
        last.end = FetchEnd::Failed;
    else if (*end == QLatin1String("stopped"))
        last.end = FetchEnd::Stopped;
    return last;
}

void forget_account_outcome(qint64 account_id)
{
    store::Connection& db = store::get_connection();
    store::Statement remove(db, "DELETE FROM app_settings WHERE key IN (?1, ?2, ?3)");
    remove.bind(1, account_key("last_fetch_at", account_id));
    remove.bind(2, account_key("last_fetch_count", account_id));
    remove.bind(3, account_key("last_fetch_end", account_id));
    remove.run();
}

bool failure_stands(const LastFetch& last)
{
    if (last.end != FetchEnd::Failed)
        return false;
    const QList<qint64> failed = id_list(store::get_setting(FAILED_ACCOUNTS_KEY).value_or(QString()));
    if (failed.isEmpty())
        return true;
    // Read without passwords: the pill is drawn often and must not ask the credential store.
    const std::vector<store::Account> accounts = store::get_all_accounts_without_passwords();
    return std::any_of(accounts.cbegin(), accounts.cend(),
                       [&](const store::Account& account) { return failed.contains(account.id); });
}

} // namespace fetch
