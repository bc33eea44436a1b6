/*
 * Reads and replaces an account's further folders in the account_folders table; the writer clears
 * the old rows and inserts the new ones in one transaction.
 */
#include "store/account_folders.h"

#include "store/schema.h"
#include "store/sqlite.h"

namespace store {

std::vector<AccountFolder> get_account_folders(qint64 account_id)
{
    // The comparison in ORDER BY gives 0 for \Junk and 1 for other values, so junk sorts first.
    Connection& db = get_connection();
    Statement query(db, "SELECT mailbox, special_use FROM account_folders WHERE account_id = ?1"
                        " ORDER BY special_use <> '\\Junk', mailbox");
    query.bind(1, account_id);
    std::vector<AccountFolder> folders;
    while (query.step())
        folders.push_back({query.text(0), query.text(1)});
    return folders;
}

void set_account_folders(qint64 account_id, const std::vector<AccountFolder>& folders)
{
    Connection& db = get_connection();
    Transaction tx(db, Transaction::Mode::Immediate);
    Statement clear(db, "DELETE FROM account_folders WHERE account_id = ?1");
    clear.bind(1, account_id);
    clear.run();
    // For an unknown account the SELECT gives no row to insert; OR IGNORE skips a row that would
    // break a uniqueness constraint.
    Statement insert(db, "INSERT OR IGNORE INTO account_folders (account_id, mailbox, special_use)"
                         " SELECT ?1, ?2, ?3 WHERE EXISTS (SELECT 1 FROM mail_accounts WHERE id = ?1)");
    for (const AccountFolder& folder : folders) {
        if (folder.mailbox.compare(INBOX_MAILBOX, Qt::CaseInsensitive) == 0 || folder.mailbox.isEmpty())
            continue;
        insert.bind(1, account_id);
        insert.bind(2, folder.mailbox);
        insert.bind(3, folder.special_use);
        insert.run();
        // SQLite accepts new bindings only after a reset.
        insert.reset();
    }
    tx.commit();
}

} // namespace store
