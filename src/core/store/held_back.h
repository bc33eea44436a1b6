#pragma once

#include "store/sqlite.h"
#include "timestamp/timestamp.h"

#include <QSet>
#include <QString>
#include <vector>

// Mail held back as forged: its sender is permitted (or a subject keyword admits it) but the account's
// server found the From address forged (mail::judge_sender). Such a message is neither stored nor read
// again at every fetch: it is remembered per account and UID like a screened one, and listed on the
// pending page until the user takes it in (the next fetch reads it whole) or dismisses it. Unlike the
// screened memory it does not give way when a permission changes: permitting the sender again is no
// answer to a forged From. A new UIDVALIDITY forgets it (the next fetch judges those headers again).
namespace store {

struct HeldBackMail
{
    qint64 account_id = 0;
    quint64 uid = 0;
    QString sender_address;
    QString sender_name;
    QString subject;
    timestamp::Timestamp received_at;
    QString suspicion; // mail::AuthVerdict::summary
    QString account_email;
};

// The UIDs the fetch skips under this UIDVALIDITY: those held back or dismissed, not those taken in.
// Runs on the fetch thread.
QSet<QString> get_held_back_uids(qint64 account_id, qint64 uid_validity);
// The UIDs the user took in: the fetch reads them whole whatever the results say.
QSet<quint64> get_taken_in_uids(qint64 account_id, qint64 uid_validity);

// Listed held-back mail of every account, newest first.
std::vector<HeldBackMail> get_held_back_mails();
int get_held_back_count();

// The user's answers; a row gone meanwhile is no error. Throw StoreError.
void take_in_held_back(qint64 account_id, quint64 uid);
void dismiss_held_back(qint64 account_id, quint64 uid);

namespace detail {

// Inside record_screened's transaction: remembers one held-back message (a UID known already keeps its
// row and answer). True when it is new.
bool remember_held_back(Connection& db, qint64 account_id, qint64 uid_validity, quint64 uid,
                        const QString& sender_address, const QString& sender_name, const QString& subject,
                        const timestamp::Timestamp& received_at, const QString& suspicion);
// Forgets the rows of these UIDs: stored now, or refused for another reason.
void forget_held_back(Connection& db, qint64 account_id, const std::vector<quint64>& uids);
// Forgets every row of the account (a new UIDVALIDITY), or only those held before `oldest`.
void forget_held_back_of_account(Connection& db, qint64 account_id, const QString& oldest = QString());

} // namespace detail

} // namespace store
