/*
 * Reads and updates the entries of refused mail, together with what must change in step with them:
 * counted Message-IDs, pending senders, held-back mail and the folder's UIDVALIDITY. An entry's
 * uid_validity gives its state: a real value lets the next fetch skip the UID, while 0 has the
 * header read again but still marks the message as reported. For a folder, note_uid_validity() has
 * to run before record_screened(), which looks entries up by UID alone and would take one left
 * from an old UIDVALIDITY for the new message. The detail functions release or delete entries when
 * permissions change, inside the caller's transaction.
 */
#include "store/screened_uids.h"

#include "store/held_back.h"
#include "store/schema.h"
#include "store/sender_filter.h"
#include "store/store_reads.h"
#include "store/text.h"

#include <QDateTime>
#include <optional>

namespace store {

namespace {

bool account_exists(Connection& db, qint64 account_id)
{
    Statement query(db, "SELECT 1 FROM mail_accounts WHERE id = ?1");
    query.bind(1, account_id);
    return query.step();
}

// The filter as it stands inside the caller's transaction.
SenderFilter current_filter(Connection& db)
{
    Statement whitelist(db, "SELECT address FROM whitelist");
    Statement keywords(db, "SELECT keyword FROM subject_keywords");
    return SenderFilter(whitelist.text_set(), keywords.text_set());
}

// `sql` must take the account as ?1 and the mailbox as ?2, and no other parameter.
void forget_mailbox(Connection& db, const char* sql, qint64 account_id, const QString& mailbox)
{
    Statement remove(db, sql);
    remove.bind(1, account_id);
    remove.bind(2, mailbox);
    remove.run();
}

// Timestamps are local_timestamp() texts, so they compare as text in time order.
void drop_expired(Connection& db, qint64 account_id, int window_days)
{
    // The limit itself is kept: with 90 days at noon, an entry stamped exactly 90 days ago at noon
    // stays and one a second older goes.
    const QString oldest =
        QDateTime::currentDateTime().addDays(-window_days).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
    // Neither releasing an entry nor taking it back changes screened_at, so the window runs from
    // the first screening.
    for (const char* sql : {"DELETE FROM screened_uids WHERE account_id = ?1 AND screened_at < ?2",
                            "DELETE FROM screened_message_ids WHERE account_id = ?1 AND screened_at < ?2"}) {
        Statement remove(db, sql);
        remove.bind(1, account_id);
        remove.bind(2, oldest);
        remove.run();
    }
    detail::forget_held_back_before(db, account_id, oldest);
}

// The Message-IDs of the account's refused mail counted already, read before any is added: the
// messages of one fetch under a new UIDVALIDITY are all judged against what earlier fetches counted.
QSet<QString> counted_message_ids(Connection& db, qint64 account_id)
{
    Statement query(db, "SELECT message_id FROM screened_message_ids WHERE account_id = ?1");
    query.bind(1, account_id);
    return query.text_set();
}

} // namespace

QSet<QString> get_screened_uids(qint64 account_id, qint64 uid_validity, const QString& mailbox)
{
    Connection& db = get_connection();
    // A released entry has uid_validity 0 and so does not match the server's value. Its UID is
    // missing from the result, which is what makes the fetch read that header again.
    Statement query(db, "SELECT uid FROM screened_uids WHERE account_id = ?1 AND uid_validity = ?2"
                        " AND mailbox = ?3");
    query.bind(1, account_id);
    query.bind(2, uid_validity);
    query.bind(3, mailbox);
    return query.text_set();
}

bool note_uid_validity(qint64 account_id, qint64 uid_validity, const QString& mailbox)
{
    Connection& db = get_connection();
    // Immediate, because the value read next decides what is deleted and written: no other
    // connection can record a different UIDVALIDITY in between.
    Transaction tx(db, Transaction::Mode::Immediate);
    std::optional<qint64> known;
    {
        Statement query(db,
                        "SELECT uid_validity FROM mailbox_validity WHERE account_id = ?1 AND mailbox = ?2");
        query.bind(1, account_id);
        query.bind(2, mailbox);
        if (query.step())
            known = query.int64(0);
    }
    // Mail stored before its UIDVALIDITY was kept, or by a caller that did not know it, belongs to
    // the one recorded at the last fetch, or to this one at the first.
    {
        // With 7 recorded and 9 given now, mail stored under 0 takes 7, since its UIDs were handed
        // out before the change. With nothing recorded it takes 9.
        Statement adopt(db, "UPDATE received_mails SET uid_validity = ?2"
                            " WHERE account_id = ?1 AND uid_validity = 0 AND mailbox = ?3");
        adopt.bind(1, account_id);
        adopt.bind(2, known.value_or(uid_validity));
        adopt.bind(3, mailbox);
        adopt.run();
    }
    // An empty `known` equals no value, so a first fetch goes on to the upsert. The commit is
    // needed here too, because mail may have been adopted above.
    if (known == uid_validity) {
        tx.commit();
        return false;
    }
    const bool changed = known.has_value();
    if (changed) {
        // The deletes name no UIDVALIDITY, so the folder's released entries (0) go as well.
        // screened_message_ids is left alone: it is what keeps a message from being reported again
        // under its new UID.
        forget_mailbox(db, "DELETE FROM screened_uids WHERE account_id = ?1 AND mailbox = ?2", account_id,
                       mailbox);
        forget_mailbox(db, "DELETE FROM deleted_uids WHERE account_id = ?1 AND mailbox = ?2", account_id,
                       mailbox);
        detail::forget_held_back_of_mailbox(db, account_id, mailbox);
    }
    // The EXISTS test writes no row for an account deleted meanwhile. SQLite also needs a WHERE on
    // a SELECT followed by ON CONFLICT, or it would read the ON as part of a join.
    Statement upsert(db,
                     "INSERT INTO mailbox_validity (account_id, uid_validity, mailbox)"
                     " SELECT ?1, ?2, ?3 WHERE EXISTS (SELECT 1 FROM mail_accounts WHERE id = ?1)"
                     " ON CONFLICT(account_id, mailbox) DO UPDATE SET uid_validity = excluded.uid_validity");
    upsert.bind(1, account_id);
    upsert.bind(2, uid_validity);
    upsert.bind(3, mailbox);
    upsert.run();
    tx.commit();
    return changed;
}

namespace {

// A released entry of the UID: the next fetch reads the header again.
constexpr qint64 RELEASED = 0;

// The UIDVALIDITY the UID is remembered under (RELEASED included), or nothing.
std::optional<qint64> remembered_under(Statement& known, qint64 account_id, const QString& uid,
                                       const QString& mailbox)
{
    // The caller prepares the statement once and passes it in for each UID. SQLite refuses new
    // bindings on a statement that was stepped and not reset, so the value is taken out first and
    // the reset comes before the return.
    known.bind(1, account_id);
    known.bind(2, uid);
    known.bind(3, mailbox);
    std::optional<qint64> validity;
    if (known.step())
        validity = known.int64(0);
    known.reset();
    return validity;
}

// The released entries among the admitted UIDs leave the memory, and with them the wait of their
// senders under the account.
void settle_admitted(Connection& db, qint64 account_id, const std::vector<quint64>& admitted,
                     const QString& mailbox)
{
    if (admitted.empty())
        return;
    detail::forget_held_back(db, account_id, mailbox, admitted);
    // Just entries with uid_validity 0 are settled. An admitted UID that has an entry under a real
    // UIDVALIDITY, or none, leaves the pending senders untouched.
    Statement released(db, "SELECT sender_address FROM screened_uids"
                           " WHERE account_id = ?1 AND uid = ?2 AND uid_validity = 0 AND mailbox = ?3");
    Statement forget(db, "DELETE FROM screened_uids WHERE account_id = ?1 AND uid = ?2 AND mailbox = ?3");
    Statement clear(db, "DELETE FROM pending_senders"
                        " WHERE account_id = ?1 AND sender_address = ?2 AND dismissed = 0");
    for (quint64 uid : admitted) {
        released.bind(1, account_id);
        released.bind(2, uid_text(uid));
        released.bind(3, mailbox);
        // The address is copied out before the reset, because it is needed for the delete from
        // pending_senders after the row is gone.
        const std::optional<QString> sender =
            released.step() ? std::optional<QString>(released.text(0)) : std::nullopt;
        released.reset();
        if (!sender)
            continue;
        forget.bind(1, account_id);
        forget.bind(2, uid_text(uid));
        forget.bind(3, mailbox);
        forget.run();
        forget.reset();
        clear.bind(1, account_id);
        clear.bind(2, *sender);
        clear.run();
        clear.reset();
    }
}

} // namespace

// Runs on the fetch thread.
int record_screened(qint64 account_id, qint64 uid_validity, const std::vector<ScreenedMail>& mails,
                    const std::vector<quint64>& admitted, int window_days, const QString& mailbox)
{
    Connection& db = get_connection();
    Transaction tx(db, Transaction::Mode::Immediate);
    // Checked inside the write transaction, so the account cannot disappear between this answer
    // and the commit. Leaving here without a commit loses nothing, as nothing has been written
    // yet.
    if (!account_exists(db, account_id))
        return 0;
    // Expiry comes before the reads below: a UID or Message-ID past the window must count as
    // unknown, so that its message is remembered and reported afresh.
    drop_expired(db, account_id, window_days);
    const SenderFilter filter = current_filter(db);
    const QString now = local_timestamp();
    // The lookup leaves out uid_validity on purpose, so that it finds released entries too and can
    // tell them from unknown UIDs.
    Statement known(db, "SELECT uid_validity FROM screened_uids WHERE account_id = ?1 AND uid = ?2"
                        " AND mailbox = ?3");
    Statement take_back(db, "UPDATE screened_uids SET uid_validity = ?3"
                            " WHERE account_id = ?1 AND uid = ?2 AND mailbox = ?4");
    Statement remember(db, "INSERT INTO screened_uids (account_id, uid, sender_address, uid_validity,"
                           " screened_at, mailbox) VALUES (?1, ?2, ?3, ?4, ?5, ?6)"
                           " ON CONFLICT(account_id, mailbox, uid) DO NOTHING");
    Statement report(db, detail::UPSERT_PENDING);
    Statement count_id(db, "INSERT INTO screened_message_ids (account_id, message_id, sender_address,"
                           " screened_at) VALUES (?1, ?2, ?3, ?4)");
    QSet<QString> counted = counted_message_ids(db, account_id);
    int remembered = 0;
    std::vector<quint64> refused_plainly; // held back once, maybe: taken in, and refused now by sender
    for (const ScreenedMail& mail : mails) {
        const QString address = trimmed(mail.sender_address);
        // Decided before the filter is asked, since the permissions admit this mail and would let
        // it drop out of the memory at the next test.
        if (!mail.suspicion.isEmpty()) {
            if (detail::remember_held_back(db, account_id, mailbox, uid_validity, mail.uid, address,
                                           mail.sender_name, mail.subject, mail.received_at, mail.suspicion))
                ++remembered;
            continue;
        }
        // Noted before the filter test, so the held-back entry goes even when the permissions have
        // come to admit the message by now.
        refused_plainly.push_back(mail.uid);
        // A released entry of this UID stays released here. The next fetch reads the header again
        // and can pass the UID in `admitted`, which settles it.
        if (filter.permits(address, mail.subject))
            continue;
        const QString uid = uid_text(mail.uid);
        if (const std::optional<qint64> under = remembered_under(known, account_id, uid, mailbox)) {
            // Putting the real UIDVALIDITY back makes get_screened_uids() return the UID again. An
            // entry that is not released needs no write.
            if (*under == RELEASED) {
                take_back.bind(1, account_id);
                take_back.bind(2, uid);
                take_back.bind(3, uid_validity);
                take_back.bind(4, mailbox);
                take_back.run();
                take_back.reset();
            }
            continue;
        }
        remember.bind(1, account_id);
        remember.bind(2, uid);
        remember.bind(3, address);
        remember.bind(4, uid_validity);
        remember.bind(5, now);
        remember.bind(6, mailbox);
        remember.run();
        // Read before the next write on this connection replaces the count. DO NOTHING leaves it
        // at 0.
        const bool added = db.changes() > 0;
        remember.reset();
        // A UID remembered already was reported by an earlier (or a racing) run: one report per message.
        if (!added)
            continue;
        ++remembered;
        // A blank sender leaves before its Message-ID is recorded, so that the ID does not stand
        // for a report that was never made.
        if (address.isEmpty())
            continue;
        // The same message under another UID (a renumbered mailbox, or a copy) was counted already.
        if (!mail.message_id.isEmpty()) {
            if (counted.contains(mail.message_id))
                continue;
            // The set grows with the batch, so a second copy in the same call is caught as well.
            // Two UIDs with one Message-ID and one sender give two entries, one row in
            // screened_message_ids and one report, and add 2 to the result.
            counted.insert(mail.message_id);
            count_id.bind(1, account_id);
            count_id.bind(2, mail.message_id);
            count_id.bind(3, address);
            count_id.bind(4, now);
            count_id.run();
            count_id.reset();
        }
        report.bind(1, account_id);
        report.bind(2, address);
        report.bind(3, mail.sender_name);
        report.bind(4, mail.subject);
        report.bind(5, mail.received_at);
        report.run();
        report.reset();
    }
    detail::forget_held_back(db, account_id, mailbox, refused_plainly);
    // Runs after the loop, when the entries taken back carry a real UIDVALIDITY again and no
    // longer pass for released ones.
    settle_admitted(db, account_id, admitted, mailbox);
    tx.commit();
    // Counts new held-back mail and blank senders too, but not entries taken back, so it can
    // differ from the number of reports.
    return remembered;
}

namespace detail {

void forget_screened_admitted_by(Connection& db, const QString& entry)
{
    // The Message-IDs go with the entries: if the sender loses the permission later, the same mail
    // is reported as new.
    for (const char* table : {"screened_uids", "screened_message_ids"}) {
        delete_rows_of_senders(db, table,
                               [&entry](const QString& sender) { return entry_permits(sender, entry); });
    }
}

void release_all_screened(Connection& db)
{
    // The rows are kept rather than deleted, because record_screened() needs them to see that a
    // message was reported already. The 0 is the value it tests as RELEASED.
    db.exec("UPDATE screened_uids SET uid_validity = 0");
}

void admit_by_current_permissions(Connection& db)
{
    const SenderFilter filter = current_filter(db);
    // A permitted address removes the record in either case. A match by subject alone spares a
    // dismissed one, so the user's dismissal outlasts a new keyword.
    delete_pending_where(db, [&filter](const QString& sender, const QString& subject, bool dismissed) {
        return filter.permits_address(sender) || (!dismissed && filter.permits(sender, subject));
    });
    // Entries hold the sender but no subject, so just the address can be judged here. Mail that a
    // keyword would admit is found by the release below, which has its header read again.
    for (const char* table : {"screened_uids", "screened_message_ids"}) {
        delete_rows_of_senders(db, table,
                               [&filter](const QString& sender) { return filter.permits_address(sender); });
    }
    // Comes last, so that it touches just the entries left after the deletes.
    release_all_screened(db);
}

} // namespace detail

} // namespace store
