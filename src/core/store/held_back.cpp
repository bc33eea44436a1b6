/*
 * Keeps one row per account, server folder and UID in held_back_mails, with a state that records
 * the user's answer. remember_held_back adds rows as LISTED, take_in_held_back and
 * dismiss_held_back move them to the other states, and the two UID readers turn those states into
 * what a fetch skips or reads whole. The detail functions work on the caller's connection and open
 * no transaction of their own, so their changes stand or fall with the caller's.
 */
#include "store/held_back.h"

#include "store/schema.h"
#include "store/text.h"

namespace store {

namespace {

// These numbers are stored in the state column, so renumbering them would change the meaning of
// existing rows. LISTED has to stay 0 because remember_held_back writes that literal in its SQL.
constexpr int LISTED = 0;
constexpr int TAKEN_IN = 1;
constexpr int DISMISSED = 2;

// Both callers' queries must number their parameters alike, since ?3 is bound to TAKEN_IN for
// either: "state <> 1" yields the listed and dismissed rows, "state = 1" the taken-in ones.
QSet<QString> uids_in_state(qint64 account_id, qint64 uid_validity, const QString& mailbox, const char* sql)
{
    Connection& db = get_connection();
    Statement query(db, sql);
    query.bind(1, account_id);
    query.bind(2, uid_validity);
    query.bind(3, qint64(TAKEN_IN));
    query.bind(4, mailbox);
    return query.text_set();
}

void set_state(qint64 account_id, const QString& mailbox, quint64 uid, int state)
{
    Connection& db = get_connection();
    // These three columns are the conflict target of the insert below, so one row at most changes;
    // an earlier answer is overwritten.
    Statement update(db, "UPDATE held_back_mails SET state = ?3"
                         " WHERE account_id = ?1 AND uid = ?2 AND mailbox = ?4");
    update.bind(1, account_id);
    update.bind(2, uid_text(uid));
    update.bind(3, qint64(state));
    update.bind(4, mailbox);
    update.run();
}

} // namespace

QSet<QString> get_held_back_uids(qint64 account_id, qint64 uid_validity, const QString& mailbox)
{
    return uids_in_state(account_id, uid_validity, mailbox,
                         "SELECT uid FROM held_back_mails WHERE account_id = ?1 AND uid_validity = ?2"
                         " AND state <> ?3 AND mailbox = ?4");
}

QSet<quint64> get_taken_in_uids(qint64 account_id, qint64 uid_validity, const QString& mailbox)
{
    QSet<quint64> uids;
    for (const QString& uid : uids_in_state(account_id, uid_validity, mailbox,
                                            "SELECT uid FROM held_back_mails WHERE account_id = ?1"
                                            " AND uid_validity = ?2 AND state = ?3 AND mailbox = ?4"))
        uids.insert(uid_from_text(uid));
    return uids;
}

std::vector<HeldBackMail> get_held_back_mails()
{
    Connection& db = get_connection();
    Statement query(
        db,
        "SELECT h.account_id, h.mailbox, h.uid, h.sender_address, h.sender_name, h.subject, h.received_at,"
        " h.suspicion, a.email FROM held_back_mails h JOIN mail_accounts a ON a.id = h.account_id"
        " WHERE h.state = ?1 ORDER BY h.received_at DESC, h.account_id, h.mailbox, h.uid");
    query.bind(1, qint64(LISTED));
    std::vector<HeldBackMail> rows;
    while (query.step()) {
        // The values fill HeldBackMail by position, so the SELECT list and the struct's fields
        // must keep the same order.
        rows.push_back({query.int64(0), query.text(1), uid_from_text(query.text(2)), query.text(3),
                        query.text(4), query.text(5), query.timestamp(6), query.text(7), query.text(8)});
    }
    return rows;
}

int get_held_back_count()
{
    Connection& db = get_connection();
    // The join and the state match get_held_back_mails, so a row without its account is missing
    // from the count as it is from the list.
    Statement query(db, "SELECT COUNT(*) FROM held_back_mails h JOIN mail_accounts a ON a.id = h.account_id"
                        " WHERE h.state = ?1");
    query.bind(1, qint64(LISTED));
    query.step();
    return static_cast<int>(query.int64(0));
}

void take_in_held_back(qint64 account_id, const QString& mailbox, quint64 uid)
{
    set_state(account_id, mailbox, uid, TAKEN_IN);
}

void dismiss_held_back(qint64 account_id, const QString& mailbox, quint64 uid)
{
    set_state(account_id, mailbox, uid, DISMISSED);
}

namespace detail {

bool remember_held_back(Connection& db, qint64 account_id, const QString& mailbox, qint64 uid_validity,
                        quint64 uid, const QString& sender_address, const QString& sender_name,
                        const QString& subject, const timestamp::Timestamp& received_at,
                        const QString& suspicion)
{
    // The conflict target leaves out uid_validity: a row from an older UIDVALIDITY would block the
    // new message with the same UID, so forget_held_back_of_mailbox has to clear the folder first.
    Statement insert(db, "INSERT INTO held_back_mails (account_id, uid, uid_validity, sender_address,"
                         " sender_name, subject, received_at, suspicion, held_at, state, mailbox)"
                         " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, 0, ?10)"
                         " ON CONFLICT(account_id, mailbox, uid) DO NOTHING");
    insert.bind(1, account_id);
    insert.bind(2, uid_text(uid));
    insert.bind(3, uid_validity);
    insert.bind(4, sender_address);
    insert.bind(5, sender_name);
    insert.bind(6, subject);
    insert.bind(7, received_at);
    insert.bind(8, suspicion);
    insert.bind(9, local_timestamp());
    insert.bind(10, mailbox);
    insert.run();
    // DO NOTHING leaves the change count at 0, which tells a known UID from a new one.
    return db.changes() > 0;
}

void forget_held_back(Connection& db, qint64 account_id, const QString& mailbox,
                      const std::vector<quint64>& uids)
{
    Statement remove(db, "DELETE FROM held_back_mails WHERE account_id = ?1 AND uid = ?2 AND mailbox = ?3");
    for (quint64 uid : uids) {
        remove.bind(1, account_id);
        remove.bind(2, uid_text(uid));
        remove.bind(3, mailbox);
        remove.run();
        // The statement is prepared once for the whole list and must be reset before SQLite
        // accepts the next UID's values.
        remove.reset();
    }
}

void forget_held_back_of_mailbox(Connection& db, qint64 account_id, const QString& mailbox)
{
    Statement remove(db, "DELETE FROM held_back_mails WHERE account_id = ?1 AND mailbox = ?2");
    remove.bind(1, account_id);
    remove.bind(2, mailbox);
    remove.run();
}

void forget_held_back_before(Connection& db, qint64 account_id, const QString& oldest)
{
    // Age counts from when the row was written, not from received_at, and answered rows go too. A
    // row held exactly at `oldest` stays.
    Statement remove(db, "DELETE FROM held_back_mails WHERE account_id = ?1 AND held_at < ?2");
    remove.bind(1, account_id);
    remove.bind(2, oldest);
    remove.run();
}

} // namespace detail

} // namespace store
