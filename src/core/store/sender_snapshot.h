#pragma once

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

// Undo for the permits and dismissals made on the pending page. A snapshot taken just before such a
// write holds every row the write may change, as it stood; restoring it puts exactly those rows back
// and touches nothing else. A permit changes, for its entry (an address or an "@domain"): the whitelist
// entry (made, named or given a folder), the pending records of every sender the entry permits
// (deleted, dismissed ones included), and the screened memory of those senders (forgotten). A dismissal
// changes one pending record. Mail a fetch stored between the write and its undo stays stored.
namespace store {

// Which senders a coming permit or dismissal touches.
struct SnapshotScope
{
    QStringList entries;             // addresses or "@domain" entries about to be permitted
    std::vector<qint64> pending_ids; // pending records about to be dismissed
};

namespace detail {

struct WhitelistRow
{
    qint64 id = 0;
    QString address;
    std::optional<QString> display_name;
    QString created_at;
    std::optional<qint64> folder_id;
};

struct PendingRow
{
    qint64 id = 0;
    qint64 account_id = 0;
    QString sender_address;
    std::optional<QString> sender_name;
    std::optional<QString> latest_subject;
    QString latest_at;
    qint64 mail_count = 0;
    qint64 dismissed = 0;
};

struct ScreenedUidRow
{
    qint64 account_id = 0;
    QString uid;
    QString sender_address;
    qint64 uid_validity = 0;
    QString screened_at;
    QString mailbox; // the server folder the UID belongs to
};

struct MessageIdRow
{
    qint64 account_id = 0;
    QString message_id;
    QString sender_address;
    QString screened_at;
};

// The rows of one entry about to be permitted.
struct EntryRows
{
    QString entry; // normalised (store::normalized_input)
    std::optional<WhitelistRow> whitelist;
    std::vector<PendingRow> pending;
    std::vector<ScreenedUidRow> screened_uids;
    std::vector<MessageIdRow> message_ids;
};

} // namespace detail

struct SenderSnapshot
{
    std::vector<detail::EntryRows> entries;  // one per entry of the scope, letter case ignored
    std::vector<detail::PendingRow> records; // the pending records of the scope's ids that exist
};

// Reads the rows the scope's write may change, in one read transaction. A blank entry is left out.
// Throws StoreError.
SenderSnapshot take_sender_snapshot(const SnapshotScope& scope);

// Puts the snapshot's rows back in one IMMEDIATE transaction. Per entry: the whitelist entry that names
// the same senders goes when the snapshot had none, or gets back its id, text, name, date and folder
// (a folder deleted since is not assigned); the pending records and screened memory of the senders the
// entry permits are replaced by those of the snapshot. Each record of the scope's ids is written back
// as it was. Rows of an account deleted since are not written back. Throws StoreError; nothing is
// written then.
void restore_sender_snapshot(const SenderSnapshot& snapshot);

} // namespace store
