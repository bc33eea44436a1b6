#pragma once

#include "store/account_folders.h"
#include "store/sqlite.h"
#include "timestamp/timestamp.h"

#include <QSet>
#include <QString>
#include <vector>

// Mail held back as forged: its sender is permitted (or a subject keyword admits it) but the account's
// server found the From address forged (mail::judge_sender). Such a message is neither stored nor read
// again at every fetch: it is remembered per account, server folder and UID like a screened one, and
// listed on the pending page until the user takes it in (the next fetch reads it whole) or dismisses it.
// Unlike the screened memory it does not give way when a permission changes: permitting the sender again
// is no answer to a forged From. A new UIDVALIDITY of the folder forgets that folder's rows (the next
// fetch judges those headers again). A UID says nothing of another folder's mail: each function names
// the folder (`mailbox`, the server's name as store/account_folders.h keeps it).
namespace store {

struct HeldBackMail
{
    qint64 account_id = 0;
    QString mailbox; // the server folder the message lies in
    quint64 uid = 0;
    QString sender_address;
    QString sender_name;
    QString subject;
    timestamp::Timestamp received_at;
    QString suspicion; // mail::AuthVerdict::summary
    QString account_email;
};

// The UIDs of the folder the fetch skips under this UIDVALIDITY: those held back or dismissed, not those
// taken in. Runs on the fetch thread.
QSet<QString> get_held_back_uids(qint64 account_id, qint64 uid_validity,
                                 const QString& mailbox = INBOX_MAILBOX);
// The UIDs of the folder the user took in: the fetch reads them whole whatever the results say.
QSet<quint64> get_taken_in_uids(qint64 account_id, qint64 uid_validity,
                                const QString& mailbox = INBOX_MAILBOX);

// Listed held-back mail of every account, newest first.
std::vector<HeldBackMail> get_held_back_mails();
int get_held_back_count();

// The user's answers; a row gone meanwhile is no error. Throw StoreError.
void take_in_held_back(qint64 account_id, const QString& mailbox, quint64 uid);
void dismiss_held_back(qint64 account_id, const QString& mailbox, quint64 uid);

namespace detail {

// Inside record_screened's transaction: remembers one held-back message (a UID known already keeps its
// row and answer). True when it is new.
bool remember_held_back(Connection& db, qint64 account_id, const QString& mailbox, qint64 uid_validity,
                        quint64 uid, const QString& sender_address, const QString& sender_name,
                        const QString& subject, const timestamp::Timestamp& received_at,
                        const QString& suspicion);
// Forgets the rows of these UIDs of the folder: stored now, or refused for another reason.
void forget_held_back(Connection& db, qint64 account_id, const QString& mailbox,
                      const std::vector<quint64>& uids);
// Forgets every row of the account's folder: its UIDVALIDITY is new.
void forget_held_back_of_mailbox(Connection& db, qint64 account_id, const QString& mailbox);
// Forgets the account's rows of every folder held before `oldest` (past the window).
void forget_held_back_before(Connection& db, qint64 account_id, const QString& oldest);

} // namespace detail

} // namespace store
