#include "store/passwords.h"

#include "platform/credential_store.h"
#include "store/store_error.h"

namespace store {

void save_password(const QString& email, const QString& password)
{
    try {
        platform::store_secret(email, password);
    } catch (const platform::CredentialError& e) {
        // The locked store's text says all the user can do about it.
        if (e.locked())
            throw StoreError(e.message());
        throw StoreError(QStringLiteral("パスワードを資格情報ストアに保存できません: %1").arg(e.message()));
    }
}

QString load_password(const QString& email, const QString& stored)
{
    if (stored != QLatin1String(KEYRING_PLACEHOLDER))
        return stored;
    try {
        return platform::read_secret(email).value_or(QString());
    } catch (const platform::CredentialError& e) {
        // The locked store's text says all the user can do about it.
        if (e.locked())
            throw StoreError(e.message());
        throw StoreError(
            QStringLiteral("%1 のパスワードを資格情報ストアから読めません: %2").arg(email, e.message()));
    }
}

void delete_password(const QString& email)
{
    try {
        platform::delete_secret(email);
    } catch (const platform::CredentialError&) {
        // Nothing to do: the account goes all the same, and a stale entry harms no one.
    }
}

Account hydrate_account(Account row)
{
    if (row.auth_method == AuthMethod::OAuth2) {
        row.password.clear();
        return row;
    }
    row.password = load_password(row.email, row.password);
    return row;
}

} // namespace store
