#pragma once

#include "timestamp/timestamp.h"

#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

// Sender permissions: the whitelist (addresses and "@domain" entries), the subject keywords that admit
// mail from anyone, and the pending senders seen by header only.
namespace store {

struct WhitelistEntry
{
    qint64 id = 0;
    QString address;
    std::optional<QString> display_name;
    timestamp::Timestamp created_at;
    std::optional<qint64> folder_id; // assigned folder; only filled by get_all_whitelist
};

struct SubjectKeyword
{
    qint64 id = 0;
    QString keyword;
    timestamp::Timestamp created_at;
};

struct PendingSender
{
    qint64 id = 0;
    qint64 account_id = 0;
    QString sender_address;
    std::optional<QString> sender_name;
    std::optional<QString> latest_subject;
    timestamp::Timestamp latest_at;
    qint64 mail_count = 1;
    bool dismissed = false;
    QString account_email;
};

struct CsvImportResult
{
    int added = 0;
    int skipped = 0;     // listed already (letter case ignored)
    QStringList refused; // first fields that are neither an address nor an "@domain", normalised
};

// Whitelist. Addresses are stored normalised (store::normalized_input: NFKC, trimmed; letter case as
// written), and an address that differs from a listed one only in letter case is the same entry. An
// address that is blank once normalised is refused like a duplicate (empty optional): a blank entry would
// admit every message without a sender address. The store does not judge the form of an entry (a sender
// address of a mail may be anything); the ways in that take typed or imported text check it first
// (store::parse_entry).
//
// add_whitelist: the new id, or empty when the address is listed. A new address entry that a domain entry
// with a folder permits gets that folder (store::covering_domain_entry), so that it does not pull the
// sender's mail out of the domain's folder.
std::optional<qint64> add_whitelist(const QString& address, const QString& display_name = QString());
// The id of the listed entry (letter case ignored), or of a new one with an empty name and no folder.
std::optional<qint64> get_or_create_whitelist(const QString& address);
std::optional<qint64> get_whitelist_folder(qint64 whitelist_id);
std::vector<WhitelistEntry> get_all_whitelist(); // by address, byte order
QSet<QString> get_allowed_set();
void delete_whitelist(qint64 entry_id);
// Reads the file as UTF-8, or as CP932 when it is not UTF-8 (as a spreadsheet program saves it on
// Japanese Windows). A first field that is neither an address nor an "@domain" once normalised is not
// added and is listed in `refused`. Throws StoreError for a file that cannot be read or decoded.
CsvImportResult import_whitelist_csv(const QString& path);
int export_whitelist_csv(const QString& path);

// Subject keywords. A blank keyword is refused (empty optional): it is contained in every subject.
std::optional<qint64> add_subject_keyword(const QString& keyword);
std::vector<SubjectKeyword> get_all_subject_keywords();
QSet<QString> get_subject_keyword_set();
void delete_subject_keyword(qint64 entry_id);

// Pending senders.
void upsert_pending_sender(qint64 account_id, const std::optional<QString>& sender_address,
                           const std::optional<QString>& sender_name, const std::optional<QString>& subject,
                           const QString& received_at);
std::vector<PendingSender> get_pending_senders();
void dismiss_pending_sender(qint64 pending_id);
// The dismissed records (of accounts that exist), the latest first. A dismissed record counts no
// further mail: its count and date are those of its dismissal.
std::vector<PendingSender> get_dismissed_senders();
// Puts a dismissed record back on the pending list as it was; a record that is gone or not dismissed
// is left alone.
void restore_dismissed_sender(qint64 pending_id);
void clear_pending_for_address(const QString& sender_address);
int get_pending_count();

// Permitting a sender, optionally straight into a folder. Three separate transactions. A blank address is
// refused before anything is written (empty optional). Without a folder, an entry that has none takes the
// folder of the domain entry that permits it, as in add_whitelist.
std::optional<qint64> add_sender_to_folder(const QString& sender_address, const QString& display_name,
                                           std::optional<qint64> folder_id);
std::optional<qint64> allow_pending_sender(const QString& sender_address, const QString& display_name,
                                           std::optional<qint64> folder_id);

} // namespace store
