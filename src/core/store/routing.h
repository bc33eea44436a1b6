#pragma once

#include "store/folders.h"
#include "store/permissions.h"

#include <QList>
#include <QString>
#include <optional>
#include <vector>

// Mail routing: the best-fitting whitelist entry gives a folder, and keyword rules of its subfolders
// may send the mail on into a subfolder. A single decision reads the current rules; a re-sort reads them
// once for all mail.
namespace store {

// The rules of one subfolder, in rule id order.
struct SubfolderRules
{
    qint64 subfolder_id = 0;
    std::vector<KeywordRule> rules;
};

std::optional<qint64> determine_folder_for_mail(const QString& sender_address, const QString& subject,
                                                const QString& body);
// Sets the folder of one stored mail (empty: unsorted), as routing places it: whether the mail counts as
// filed by hand stays as it was.
void update_mail_folder(qint64 mail_id, std::optional<qint64> folder_id);
// Files one stored mail into the folder (empty: unsorted) as the user's own choice: the mail is marked
// filed by hand, and no re-sort moves it until route_mails_by_rules hands it back to the rules. Every
// manual move goes through here. Throws StoreError.
void file_mail_by_hand(qint64 mail_id, std::optional<qint64> folder_id);
// Hands the mails back to the rules: clears their mark of filing by hand and routes each by the current
// rules at once, all in one write transaction. Ids of mail no longer stored are skipped. Returns the
// number of mails whose folder it changed. Throws StoreError; a failure writes nothing.
int route_mails_by_rules(const QList<qint64>& mail_ids);
// Routes every stored mail again in one pass: the routing inputs and the mails are read once in one read
// transaction and decided in memory with the rule of determine_folder_pure, then only the mails whose
// folder changes are written, in one write transaction. Mail filed by hand is left out, also when it
// was filed between the read and the write, and so is a mail whose folder changed between the two
// (moved meanwhile). Every re-sort, whoever starts it, goes through here. Returns the number of mails
// whose folder it changed. Throws StoreError; a failure writes nothing.
int reroute_all_mails();

// The best entry for the sender among `whitelist` (in whitelist order), or empty when none fits.
std::optional<WhitelistEntry> best_whitelist_match(const QString& sender_address,
                                                   const std::vector<WhitelistEntry>& whitelist);

// The subfolder with the best rule score among `subfolder_rules` (in the given order), or empty.
std::optional<qint64> best_scoring_subfolder(const QString& sender_address, const QString& subject,
                                             const QString& body,
                                             const std::vector<SubfolderRules>& subfolder_rules);

// The decision for a sender, computed from the given lists without database access: `subfolder_rules`
// are the rules of the best entry's folder's subfolders when it has a folder, else of all subfolders.
std::optional<qint64> determine_folder_pure(const QString& sender_address, const QString& subject,
                                            const QString& body, const std::vector<WhitelistEntry>& whitelist,
                                            const std::vector<SubfolderRules>& subfolder_rules);

} // namespace store
