#include "store/routing.h"

#include "store/schema.h"
#include "store/sender_filter.h"
#include "store/sqlite.h"
#include "store/store_reads.h"
#include "store/text.h"

#include <QHash>
#include <utility>

namespace store {

namespace {

bool is_domain_entry(const WhitelistEntry& entry)
{
    // Trimmed as in matching, so an imported " @example.com" counts as a domain entry here too.
    return trimmed(entry.address).startsWith(u'@');
}

// (exact, assigned), compared in that order.
std::pair<int, int> priority(const WhitelistEntry& entry)
{
    return {is_domain_entry(entry) ? 0 : 1, entry.folder_id ? 1 : 0};
}

// (hits, sum of the hit keywords' lengths in code points), compared in that order.
using Score = std::pair<int, qsizetype>;

// The three texts a rule can search, lower-cased once per decision rather than once per rule: a body of
// a few KB folded for each of hundreds of rules was most of a decision's time.
struct FoldedMail
{
    QString sender_address;
    QString subject;
    QString body;
};

bool rule_hits(const KeywordRule& rule, const FoldedMail& mail)
{
    const QString* text = &mail.body;
    if (rule.match_field == u"subject")
        text = &mail.subject;
    else if (rule.match_field == u"from")
        text = &mail.sender_address;
    return text->contains(folded(rule.keyword));
}

// The rules of the given subfolders, each subfolder's in id order. One read of the rule table instead of
// one per subfolder: with sixty subfolders the per-subfolder queries were most of a decision's time.
std::vector<SubfolderRules> read_rules_of(Connection& db, const std::vector<Folder>& subfolders)
{
    std::vector<SubfolderRules> result;
    result.reserve(subfolders.size());
    QHash<qint64, std::size_t> position;
    for (const Folder& folder : subfolders) {
        position.insert(folder.id, result.size());
        result.push_back({folder.id, {}});
    }
    if (subfolders.empty())
        return result;
    Statement query(db, "SELECT id, subfolder_id, keyword, match_field FROM folder_keywords ORDER BY id");
    while (query.step()) {
        const auto found = position.constFind(query.int64(1));
        if (found != position.constEnd())
            result[*found].rules.push_back({query.int64(0), query.int64(1), query.text(2), query.text(3)});
    }
    return result;
}

// One decision over a connection the caller holds; reads the current whitelist, folders and rules.
std::optional<qint64> decide(Connection& db, const QString& sender_address, const QString& subject,
                             const QString& body)
{
    const std::vector<WhitelistEntry> whitelist = detail::read_whitelist(db);
    const std::optional<WhitelistEntry> best = best_whitelist_match(sender_address, whitelist);
    if (!best)
        return std::nullopt;
    std::vector<Folder> subfolders;
    if (best->folder_id) {
        subfolders = detail::read_subfolders(db, *best->folder_id);
    } else {
        for (Folder& folder : detail::read_all_folders(db)) {
            if (folder.parent_id)
                subfolders.push_back(std::move(folder));
        }
    }
    return determine_folder_pure(sender_address, subject, body, whitelist, read_rules_of(db, subfolders));
}

struct StoredMail
{
    qint64 id = 0;
    QString sender_address;
    QString subject;
    QString body;
    std::optional<qint64> folder_id;
};

std::vector<StoredMail> read_all_mails()
{
    Connection& db = get_connection();
    Statement query(db,
                    "SELECT id, sender_address, subject, body, folder_id FROM received_mails ORDER BY id");
    std::vector<StoredMail> mails;
    while (query.step())
        mails.push_back(
            {query.int64(0), query.text(1), query.text(2), query.text(3), query.optional_int64(4)});
    return mails;
}

void write_mail_folder(Connection& db, qint64 mail_id, std::optional<qint64> folder_id)
{
    Statement update(db, "UPDATE received_mails SET folder_id = ?1 WHERE id = ?2");
    update.bind(1, folder_id);
    update.bind(2, mail_id);
    update.run();
}

} // namespace

std::optional<WhitelistEntry> best_whitelist_match(const QString& sender_address,
                                                   const std::vector<WhitelistEntry>& whitelist)
{
    const WhitelistEntry* best = nullptr;
    for (const WhitelistEntry& entry : whitelist) {
        if (!entry_permits(sender_address, entry.address))
            continue;
        // Strictly greater: among equal priorities the first in whitelist order stays.
        if (!best || priority(entry) > priority(*best))
            best = &entry;
    }
    if (!best)
        return std::nullopt;
    return *best;
}

std::optional<qint64> best_scoring_subfolder(const QString& sender_address, const QString& subject,
                                             const QString& body,
                                             const std::vector<SubfolderRules>& subfolder_rules)
{
    const FoldedMail mail{folded(sender_address), folded(subject), folded(body)};
    std::optional<qint64> best;
    Score best_score{0, 0};
    for (const SubfolderRules& subfolder : subfolder_rules) {
        Score score{0, 0};
        for (const KeywordRule& rule : subfolder.rules) {
            if (rule_hits(rule, mail)) {
                ++score.first;
                score.second += rule.keyword.toUcs4().size();
            }
        }
        // Strictly greater: on equal scores the subfolder that scored first stays.
        if (score.first > 0 && (!best || score > best_score)) {
            best = subfolder.subfolder_id;
            best_score = score;
        }
    }
    return best;
}

std::optional<qint64> determine_folder_pure(const QString& sender_address, const QString& subject,
                                            const QString& body, const std::vector<WhitelistEntry>& whitelist,
                                            const std::vector<SubfolderRules>& subfolder_rules)
{
    const std::optional<WhitelistEntry> best = best_whitelist_match(sender_address, whitelist);
    if (!best)
        return std::nullopt;
    const std::optional<qint64> subfolder =
        best_scoring_subfolder(sender_address, subject, body, subfolder_rules);
    if (subfolder)
        return subfolder;
    return best->folder_id;
}

std::optional<qint64> determine_folder_for_mail(const QString& sender_address, const QString& subject,
                                                const QString& body)
{
    Connection& db = get_connection();
    return decide(db, sender_address, subject, body);
}

void update_mail_folder(qint64 mail_id, std::optional<qint64> folder_id)
{
    Connection& db = get_connection();
    write_mail_folder(db, mail_id, folder_id);
}

int reroute_all_mails()
{
    // All mail is read, and that connection closed, before the first write; each change is then its own
    // short transaction, so a fetch storing mail meanwhile waits at most for one update.
    const std::vector<StoredMail> mails = read_all_mails();
    Connection& db = get_connection();
    int changed = 0;
    for (const StoredMail& mail : mails) {
        const std::optional<qint64> folder = decide(db, mail.sender_address, mail.subject, mail.body);
        if (folder == mail.folder_id)
            continue;
        write_mail_folder(db, mail.id, folder);
        ++changed;
    }
    return changed;
}

} // namespace store
