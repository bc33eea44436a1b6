#pragma once

#include "store/account_folders.h"

#include <QHash>
#include <QString>
#include <optional>
#include <utility>
#include <vector>

// The mail of an account stored under an earlier UIDVALIDITY of its mailbox. Once the server renumbers
// the mailbox, a stored UID no longer names the stored message; the fetch reads every header again and
// knows the stored messages by their content instead: the Message-ID, or, for mail without one, the
// sender, date, subject and size together. A message known so is not fetched again, and its row takes
// the new UID, so that the next fetch skips it by UID.
namespace store {

class EarlierMail
{
public:
    // The account's mail stored under any UIDVALIDITY but this one (and 0, which the fetch has given the
    // current one already). A row stored without a Message-ID has it read from its stored message.
    // Runs on the fetch thread; throws StoreError.
    // Only the mail found in the server folder `mailbox` counts: another folder's UIDs are its own.
    static EarlierMail read(qint64 account_id, qint64 uid_validity, const QString& mailbox = INBOX_MAILBOX);

    bool empty() const { return m_by_message_id.isEmpty() && m_by_fields.isEmpty(); }

    // The row of a stored message the header names, taken out (one row answers one message); empty when
    // none. `size` is the size the server gave for the message.
    std::optional<qint64> take(const QString& message_id, const QString& sender_address,
                               const QString& received_at, const QString& subject,
                               std::optional<qint64> size);

private:
    QMultiHash<QString, qint64> m_by_message_id;
    QMultiHash<QString, qint64> m_by_fields;
    QHash<qint64, std::pair<QString, QString>> m_keys; // row id: its Message-ID key and its fields key
};

// Gives the rows (row id, UID) the account's mail stored here under the new UIDVALIDITY, in one
// transaction. A row gone meanwhile is passed over. Throws StoreError.
void move_to_uid_validity(qint64 account_id, qint64 uid_validity,
                          const std::vector<std::pair<qint64, quint64>>& rows);

} // namespace store
