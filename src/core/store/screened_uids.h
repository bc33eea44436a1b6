#pragma once

#include "store/account_folders.h"
#include "store/sqlite.h"
#include "timestamp/timestamp.h"

#include <QSet>
#include <QString>
#include <vector>

// The memory of screened mail: per account, the UIDs whose header a fetch read and did not admit. The
// next fetch skips them like stored mail, so that it reads only what is new. What a fetch writes for the
// mail it refused (the pending senders and this memory) goes into one write transaction per account.
//
// The memory must never hide mail that would now be admitted, so it gives way where the permission
// inputs change: a new whitelist entry forgets the senders it admits; a new subject keyword or imported
// settings release every entry (uid_validity 0: UIDVALIDITY is never 0), so that the next fetch reads
// those headers again, stores what is admitted now and takes the rest back without counting it again;
// a new UIDVALIDITY of the mailbox forgets the account's entries (and its record of deleted mail, whose
// UIDs now name other messages). The Message-IDs of the mail counted as pending outlive a new
// UIDVALIDITY: a message is counted once in the window whatever its UID.
namespace store {

// Days a screened entry is kept, the span a fetch reads.
inline constexpr int SCREENED_WINDOW_DAYS = 90;

// The header of one refused message as the fetch read it.
struct ScreenedMail
{
    quint64 uid = 0;
    QString sender_address;
    QString sender_name;
    QString subject;
    timestamp::Timestamp received_at;
    QString message_id; // empty when the header has none
    // Non-empty: admitted by the permissions but held back as forged (mail::AuthVerdict::summary); such
    // mail goes to the held-back memory (store/held_back.h) instead.
    QString suspicion;
};

// Each function below concerns one server folder of the account (`mailbox`, INBOX unless given): UIDs
// and UIDVALIDITY of one folder say nothing of another's.

// The UIDs remembered for the account's folder under this UIDVALIDITY. Runs on the fetch thread.
QSet<QString> get_screened_uids(qint64 account_id, qint64 uid_validity,
                                const QString& mailbox = INBOX_MAILBOX);

// Records the UIDVALIDITY the server gave for the account's mailbox. True when it differs from the one
// recorded at the last fetch: the folder's screened entries, held-back mail and deleted UIDs are then
// forgotten in the same transaction. The first value recorded for an account is no change. The account's
// mail stored without a UIDVALIDITY takes the one recorded before, or this one when none was. Throws
// StoreError.
bool note_uid_validity(qint64 account_id, qint64 uid_validity, const QString& mailbox = INBOX_MAILBOX);

// Writes what one account's fetch refused, in one IMMEDIATE transaction: for each message (in the given
// order) whose UID is not remembered yet, an entry of the memory and, unless a message of the same
// Message-ID was counted in the window (under any UID), a pending report of its sender. A released
// entry of the UID is taken back under `uid_validity` and reports nothing: that message was counted
// when it was first screened. The whitelist and the subject keywords are read again inside the
// transaction: a message that they admit now (a sender permitted while the fetch ran) is neither
// reported nor remembered, so the next fetch stores it. A message with a blank sender is remembered
// without a report. A message with a suspicion is remembered as held back whatever the permissions say
// (it is admitted by them: the verdict, not the sender, keeps it out) and reports no pending sender; a
// message refused without one leaves the held-back memory (taken in, and its sender no longer permitted).
// `admitted` are the UIDs this fetch permits: a released entry among them leaves the memory, and the pending
// record of its sender under the account goes unless it was dismissed (what admits a sender's mail ends the
// sender's wait). Entries and counted Message-IDs older than `window_days` days are dropped. Nothing is
// written for an account deleted meanwhile. Returns the number of messages newly remembered. Throws
// StoreError; nothing is written then.
int record_screened(qint64 account_id, qint64 uid_validity, const std::vector<ScreenedMail>& mails,
                    const std::vector<quint64>& admitted = {}, int window_days = SCREENED_WINDOW_DAYS,
                    const QString& mailbox = INBOX_MAILBOX);

namespace detail {

// Forgets, inside the caller's transaction, the entries of every sender that the whitelist entry
// permits (store::entry_permits: an address, or a domain with its subdomains). Mail held back as forged
// is not screened mail and stays held back: permitting its sender does not take it in.
void forget_screened_admitted_by(Connection& db, const QString& entry);
// Releases every entry of every account, inside the caller's transaction: the next fetch reads those
// headers again and counts none of them again.
void release_all_screened(Connection& db);
// Brings the pending records and the memory in line with the whole current whitelist and subject
// keywords, inside the caller's transaction (after imported settings): the records of every sender an
// entry permits go (dismissed ones included) with their screened mail, the records whose latest subject
// a keyword admits go unless dismissed, and every other entry is released.
void admit_by_current_permissions(Connection& db);

} // namespace detail

} // namespace store
