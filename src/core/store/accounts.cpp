/*
 * Keeps mail accounts as rows of mail_accounts, with passwords held outside the database under the
 * account's address. Readers start from read_account_rows, which yields a placeholder for the
 * password, and hydrate_account restores the real one where it is wanted. The row and the
 * credential cannot be committed together, so order matters: saving stores the password before the
 * row, while deleting commits the row's removal before it drops the credentials. The authserv-id
 * and the auth method have setters of their own, apart from save_account.
 */
#include "store/accounts.h"

#include "oauth/token_store.h"
#include "platform/credential_store.h"
#include "store/passwords.h"
#include "store/schema.h"
#include "store/store_error.h"
#include "store/text.h"

namespace store {

namespace {

constexpr int DEFAULT_CHECK_INTERVAL = 15;

// The credential store has one entry per address, so an address held by another account would make
// both share (and overwrite) one password.
void refuse_address_of_other_account(Connection& db, const QString& email, std::optional<qint64> account_id)
{
    // For a new account ?2 is NULL, and a row with the address is enough to refuse. For an update
    // the account's own row is left out: account 3 can be saved again under its own address, while
    // account 4 asking for that address is refused.
    Statement query(db, "SELECT id FROM mail_accounts WHERE email = ?1 AND (?2 IS NULL OR id <> ?2)");
    query.bind(1, email);
    query.bind(2, account_id);
    if (query.step())
        throw StoreError(
            QStringLiteral("メールアドレス「%1」のアカウントは既に登録されています。").arg(email));
}

// An update of a row that is gone would change nothing and still look like a success to the caller.
void refuse_missing_account(Connection& db, std::optional<qint64> account_id)
{
    if (!account_id)
        return;
    Statement query(db, "SELECT 1 FROM mail_accounts WHERE id = ?1");
    query.bind(1, *account_id);
    if (!query.step())
        throw StoreError(QStringLiteral("このアカウントは見つかりません。既に削除されています。"));
}

} // namespace

// The account rows, oldest first, with the password column as stored. Every row is read before the
// statement ends, so callers may go on to the credential store without holding anything open.
std::vector<Account> read_account_rows()
{
    std::vector<Account> accounts;
    Connection& db = get_connection();
    // The numbers passed to query below are positions in this list, so a column added in the
    // middle shifts the later ones. The id settles the order of accounts created at the same time.
    Statement query(db, "SELECT id, email, password, imap_host, imap_port, use_ssl, color, check_interval,"
                        " created_at, authserv_id, auth_method FROM mail_accounts ORDER BY created_at, id");
    while (query.step()) {
        Account account;
        account.id = query.int64(0);
        account.email = query.text(1);
        account.password = query.text(2);
        account.imap_host = query.text(3);
        account.imap_port = static_cast<int>(query.int64(4));
        account.use_ssl = query.int64(5) != 0;
        account.color = query.text(6);
        account.check_interval = static_cast<int>(query.int64(7));
        account.created_at = query.timestamp(8);
        account.authserv_id = query.text(9);
        account.auth_method = auth_method_from_name(query.text(10));
        accounts.push_back(std::move(account));
    }
    return accounts;
}

// Neither statement names authserv_id or auth_method: an update keeps what the row has, and a new
// row gets the column defaults. Returns the given id after an update and the new row's id after an
// insert.
qint64 save_account(const QString& email, const QString& password, const QString& imap_host, int imap_port,
                    bool use_ssl, const QString& color, int check_interval, std::optional<qint64> account_id)
{
    Connection& db = get_connection();
    refuse_missing_account(db, account_id);
    refuse_address_of_other_account(db, email, account_id);
    // Before any write: a refused password leaves the database as it was.
    save_password(email, password);
    // Goes into the insert alone; an edited account keeps its creation time and with it its place
    // in the listings.
    const QString created_at = local_timestamp();

    // Parameters 1 to 7 are the same columns in the update and the insert.
    const auto bind_fields = [&](Statement& statement) {
        statement.bind(1, email);
        statement.bind(2, QString::fromLatin1(KEYRING_PLACEHOLDER));
        statement.bind(3, imap_host);
        statement.bind(4, imap_port);
        statement.bind(5, use_ssl);
        statement.bind(6, color);
        statement.bind(7, check_interval);
    };
    Transaction tx(db);
    if (account_id) {
        Statement update(db,
                         "UPDATE mail_accounts SET email = ?1, password = ?2, imap_host = ?3, imap_port = ?4,"
                         " use_ssl = ?5, color = ?6, check_interval = ?7 WHERE id = ?8");
        bind_fields(update);
        update.bind(8, *account_id);
        update.run();
        tx.commit();
        return *account_id;
    }
    Statement insert(db, "INSERT INTO mail_accounts (email, password, imap_host, imap_port, use_ssl, color,"
                         " check_interval, created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
    bind_fields(insert);
    insert.bind(8, created_at);
    insert.run();
    const qint64 id = db.last_insert_rowid();
    tx.commit();
    return id;
}

// Must stay in step with auth_method_from_name, or an OAuth2 account would be read back as a
// password account.
QString auth_method_name(AuthMethod method)
{
    return method == AuthMethod::OAuth2 ? QStringLiteral("oauth2") : QStringLiteral("password");
}

// Text other than exactly "oauth2", an empty string included, counts as Password, so an unknown
// value raises no error.
AuthMethod auth_method_from_name(const QString& name)
{
    return name == QLatin1String("oauth2") ? AuthMethod::OAuth2 : AuthMethod::Password;
}

// The address is looked up first because credentials are filed under it, then the row is changed,
// then the credential of the other method is dropped. If the update throws, neither credential has
// been touched.
void set_auth_method(qint64 account_id, AuthMethod method)
{
    Connection& db = get_connection();
    QString email;
    {
        Statement query(db, "SELECT email FROM mail_accounts WHERE id = ?1");
        query.bind(1, account_id);
        if (!query.step())
            throw StoreError(QStringLiteral("このアカウントは見つかりません。既に削除されています。"));
        email = query.text(0);
    }
    Statement update(db, "UPDATE mail_accounts SET auth_method = ?1 WHERE id = ?2");
    update.bind(1, auth_method_name(method));
    update.bind(2, account_id);
    update.run();
    // Only the credential of the method in use stays; a stale one harms no one, so failures are ignored.
    try {
        if (method == AuthMethod::OAuth2)
            platform::delete_secret(email);
        else
            oauth::delete_tokens(email);
    } catch (const platform::CredentialError&) {
    }
}

std::vector<Account> get_all_accounts()
{
    std::vector<Account> accounts = read_account_rows();
    for (Account& account : accounts)
        account = hydrate_account(std::move(account));
    return accounts;
}

// Reads the rows of the whole table but hydrates the matching one alone, so another account's
// unreadable credential does not get in the way.
std::optional<Account> get_account(qint64 account_id)
{
    for (Account& account : read_account_rows()) {
        if (account.id == account_id)
            return hydrate_account(std::move(account));
    }
    return std::nullopt;
}

std::vector<Account> get_all_accounts_without_passwords()
{
    std::vector<Account> accounts = read_account_rows();
    // What is cleared is the stored placeholder, which a caller could otherwise take for a
    // password.
    for (Account& account : accounts)
        account.password.clear();
    return accounts;
}

void delete_account(qint64 account_id)
{
    // Stays empty when no row has the id, and the credential store is then left alone.
    std::optional<QString> email;
    {
        Connection& db = get_connection();
        // The read of the address and the deletes form one write transaction from the start.
        Transaction tx(db, Transaction::Mode::Immediate);
        {
            Statement query(db, "SELECT email FROM mail_accounts WHERE id = ?1");
            query.bind(1, account_id);
            if (query.step())
                email = query.text(0);
        }
        // The tables that refer to the account are emptied before its own row goes, in the same
        // transaction, so an account is not left with part of its data gone.
        Statement delete_mail(db, "DELETE FROM received_mails WHERE account_id = ?1");
        delete_mail.bind(1, account_id);
        delete_mail.run();
        Statement delete_deleted(db, "DELETE FROM deleted_uids WHERE account_id = ?1");
        delete_deleted.bind(1, account_id);
        delete_deleted.run();
        Statement delete_screened(db, "DELETE FROM screened_uids WHERE account_id = ?1");
        delete_screened.bind(1, account_id);
        delete_screened.run();
        Statement delete_counted(db, "DELETE FROM screened_message_ids WHERE account_id = ?1");
        delete_counted.bind(1, account_id);
        delete_counted.run();
        Statement delete_folders(db, "DELETE FROM account_folders WHERE account_id = ?1");
        delete_folders.bind(1, account_id);
        delete_folders.run();
        Statement delete_held(db, "DELETE FROM held_back_mails WHERE account_id = ?1");
        delete_held.bind(1, account_id);
        delete_held.run();
        Statement delete_validity(db, "DELETE FROM mailbox_validity WHERE account_id = ?1");
        delete_validity.bind(1, account_id);
        delete_validity.run();
        Statement delete_row(db, "DELETE FROM mail_accounts WHERE id = ?1");
        delete_row.bind(1, account_id);
        delete_row.run();
        tx.commit();
    }
    // Only once the account is gone: a delete that failed keeps the account together with its password.
    if (email) {
        delete_password(*email);
        try {
            oauth::delete_tokens(*email);
        } catch (const platform::CredentialError&) {
            // As with the password: a stale entry harms no one.
        }
    }
}

int get_min_check_interval()
{
    Connection& db = get_connection();
    Statement query(db, "SELECT MIN(check_interval) FROM mail_accounts");
    // MIN without GROUP BY gives one row even for an empty table, with NULL in it, so the result
    // of step needs no check. Intervals of 5 and 30 give 5; no accounts give the default.
    query.step();
    const std::optional<qint64> minimum = query.optional_int64(0);
    return minimum ? static_cast<int>(*minimum) : DEFAULT_CHECK_INTERVAL;
}

std::optional<qint64> find_account_id(Connection& db, const QString& email)
{
    // The comparison is done here and not in SQL, so that both sides go through the same folding.
    // When several rows match, the lowest id wins.
    Statement query(db, "SELECT id, email FROM mail_accounts ORDER BY id");
    const QString wanted = folded(email);
    while (query.step()) {
        if (folded(query.text(1)) == wanted)
            return query.int64(0);
    }
    return std::nullopt;
}

void set_authserv_id(qint64 account_id, const QString& authserv_id)
{
    Connection& db = get_connection();
    Statement update(db, "UPDATE mail_accounts SET authserv_id = ?2 WHERE id = ?1");
    update.bind(1, account_id);
    update.bind(2, authserv_id.trimmed().toLower());
    update.run();
}

bool learn_authserv_id(qint64 account_id, const QString& authserv_id)
{
    const QString learnt = authserv_id.trimmed().toLower();
    // An empty name written over an empty one would still count as a changed row, and the caller
    // would be told that something was learnt.
    if (learnt.isEmpty())
        return false;
    Connection& db = get_connection();
    // The test for an empty value sits in the update itself, so a name set in the meantime is not
    // overwritten.
    Statement update(db, "UPDATE mail_accounts SET authserv_id = ?2 WHERE id = ?1 AND authserv_id = ''");
    update.bind(1, account_id);
    update.bind(2, learnt);
    update.run();
    return db.changes() > 0;
}

} // namespace store
