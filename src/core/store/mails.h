#pragma once

#include "store/account_folders.h"
#include "timestamp/timestamp.h"

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>
#include <map>
#include <optional>
#include <vector>

// Stored mail: saving (routed on the way in), the listing and counts by folder selector, read flags,
// local deletion and the receive-log CSV. Where the user filed mail by hand is routing's (routing.h).
namespace store {

class Connection;

// Folder selector: FOLDER_ALL (empty, all mail), FOLDER_NONE (unsorted mail) or a folder id (that folder
// and its direct subfolders).
using FolderSelector = std::optional<qint64>;
inline constexpr FolderSelector FOLDER_ALL = std::nullopt;
inline constexpr qint64 FOLDER_NONE = -1;

struct MailRow
{
    qint64 id = 0;
    qint64 account_id = 0;
    quint64 uid = 0;
    QString sender_address;
    std::optional<QString> sender_name;
    std::optional<QString> subject;
    timestamp::Timestamp received_at;
    std::optional<QString> body; // only get_mail reads it; nullopt in get_mails rows
    bool has_attachments = false;
    QByteArray raw_bytes; // only get_mail reads it; null in get_mails rows
    bool is_read = false;
    std::optional<qint64> folder_id;
    timestamp::Timestamp created_at;
    QString account_color;
    QString account_email;
    std::optional<QString> folder_name;
    bool filed_by_hand = false; // only get_mail reads it; false in get_mails rows
    // The server folder the mail was found in; only get_mail reads it (INBOX in get_mails rows).
    QString mailbox = INBOX_MAILBOX;
    // The folder's special use ("\\Junk") as the account's folder list records it; only get_mail reads it.
    QString mailbox_use;
};

// Stores one fetched mail, routed first, under the UIDVALIDITY 0 (not known: the next fetch gives it
// the mailbox's). Empty when the UID is stored already under it for the account or the account no
// longer exists; a routed folder deleted meanwhile leaves the mail unsorted. Other failures throw.
std::optional<qint64> save_mail(qint64 account_id, quint64 uid, const QString& sender_address,
                                const QString& sender_name, const std::optional<QString>& subject,
                                const timestamp::Timestamp& received_at, const std::optional<QString>& body,
                                bool has_attachments, const QByteArray& raw_bytes);
// The UIDs of the account's stored mail found in one server folder: every one, or those given under one
// UIDVALIDITY.
QSet<QString> get_seen_uids(qint64 account_id, std::optional<qint64> uid_validity = std::nullopt,
                            const QString& mailbox = INBOX_MAILBOX);
// The UIDs of the account's mail of one server folder deleted by delete_mail; the fetch skips them as it
// skips stored ones. The record goes with the account.
QSet<QString> get_deleted_uids(qint64 account_id, const QString& mailbox = INBOX_MAILBOX);
std::vector<int> get_mail_years();
// What a listing selects: mail of the folder where subject, sender address, sender name or body
// contains `search` as it is written, but for ASCII letter case and full-width and half-width forms,
// which fold as NFKC folds them (ＳＡＬＥ is sale, ｻｰﾋﾞｽ is サービス; % and _ are themselves), received
// from date_from (inclusive) to date_to (exclusive), and of the one account account_id when given. Empty
// texts filter nothing.
struct MailFilter
{
    FolderSelector folder_id = FOLDER_ALL;
    QString search;
    QString date_from;
    QString date_to;
    std::optional<qint64> account_id;
};

// The listing of `filter`, newest first. The search goes through the full-text index (search_index.h).
std::vector<MailRow> get_mails(const MailFilter& filter = {});
// The same listing over a connection the caller opened (a read-only one, say), at most `limit` rows
// when limit > 0: then a search costs what the rows read cost, not what all its matches would (the
// first page of get_mail_page, among equal dates the larger id first). A database without the index is
// searched by a scan of every row.
std::vector<MailRow> get_mails(Connection& db, const MailFilter& filter, int limit = 0);

// A position in the paged listing's order: the row of this date and id.
struct ListingKey
{
    timestamp::Timestamp received_at;
    qint64 id = 0;
};

// One page of the listing of `filter` (the rows get_mails returns for it), newest first and, among equal
// dates, the larger id first: at most `limit` rows (all when 0) that come after `after` in that order.
// The next page starts after the last row's key; a page shorter than `limit` is the last. A row stored
// meanwhile with an older key than the last one read appears on a later page; one with a newer key only
// in the next listing from the start.
std::vector<MailRow> get_mail_page(const MailFilter& filter, const std::optional<ListingKey>& after,
                                   int limit);
std::optional<MailRow> get_mail(qint64 mail_id);
void mark_read(qint64 mail_id);
// Marks the mails read or unread, in one transaction; ids of mail no longer stored are skipped.
void set_mails_read(const QList<qint64>& mail_ids, bool read);
void mark_folder_read(FolderSelector folder_id);
// Deletes the mail here only (never on the server) and records its UID for get_deleted_uids.
void delete_mail(qint64 mail_id);
int get_unread_count(FolderSelector folder_id = FOLDER_ALL, bool exclude_muted = false);
int get_mail_count(FolderSelector folder_id = FOLDER_ALL);

struct FolderCounts
{
    int unread = 0;
    int total = 0;
    bool operator==(const FolderCounts&) const = default;
};

// Every count of the folder sidebar at once:
//   all      = {get_unread_count(FOLDER_ALL, true), get_mail_count(FOLDER_ALL)}
//   unsorted = {get_unread_count(FOLDER_NONE), get_mail_count(FOLDER_NONE)}
//   folders  = for every folder, a root r: {get_unread_count(r, true), get_mail_count(r)};
//              any other s: {get_unread_count(s), get_mail_count(s)}
// Two reads (the counts grouped by folder, then the folders) in one connection, instead of two queries
// per folder.
struct SidebarCounts
{
    FolderCounts all;
    FolderCounts unsorted;
    std::map<qint64, FolderCounts> folders;
    bool operator==(const SidebarCounts&) const = default;
};
SidebarCounts get_folder_counts();
int export_mail_log_csv(const QString& path);

// The ids of every unread mail, in no particular order.
QSet<qint64> get_unread_mail_ids();

namespace detail {

// Stores one mail, parameters ?1 account, ?2 uid, ?3 sender address, ?4 sender name, ?5 subject,
// ?6 received_at, ?7 body, ?8 has attachments, ?9 raw message, ?10 folder, ?11 created_at, ?12 UIDVALIDITY,
// ?13 Message-ID (NULL: none), ?14 the server folder (NULL: INBOX). Nothing is stored for an account deleted
// meanwhile, a folder deleted meanwhile leaves the mail unsorted, and a UID already stored for the account
// under that UIDVALIDITY is skipped (no change); every other failure throws.
extern const char* const INSERT_MAIL;

// While one is alive on a thread, a page of a search there walks the listing's order from `candidates`
// index candidates on, instead of from the store's own threshold: both ways are then reachable with a
// small store.
class SearchWalkThreshold
{
public:
    explicit SearchWalkThreshold(int candidates);
    ~SearchWalkThreshold();
    SearchWalkThreshold(const SearchWalkThreshold&) = delete;
    SearchWalkThreshold& operator=(const SearchWalkThreshold&) = delete;

private:
    int m_previous;
};

} // namespace detail

} // namespace store
