#include "store/routing.h"

#include "store/schema.h"
#include "store/sender_filter.h"
#include "store/sqlite.h"
#include "store/store_reads.h"
#include "store/text.h"

#include <QHash>
#include <QSet>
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

// One search that rules make: a field and a lower-cased keyword. Rules of several subfolders often search
// for the same word; each distinct search runs at most once per mail.
struct Probe
{
    enum class Field { Subject, Sender, Body };
    Field field = Field::Body;
    QString folded_keyword;
};

// A keyword rule with its search and its length prepared once, so that deciding many mails folds no
// keyword per mail.
struct PreparedRule
{
    std::size_t probe = 0; // in PreparedRules::probes
    qsizetype length = 0;  // code points of the keyword as written
};

struct PreparedSubfolder
{
    qint64 subfolder_id = 0;
    std::vector<PreparedRule> rules;
};

struct PreparedRules
{
    std::vector<Probe> probes;
    std::vector<PreparedSubfolder> subfolders;
    bool reads_body = false; // some rule searches the body
};

PreparedRules prepare(const std::vector<SubfolderRules>& subfolder_rules)
{
    PreparedRules prepared;
    QHash<std::pair<int, QString>, std::size_t> probe_of;
    prepared.subfolders.reserve(subfolder_rules.size());
    for (const SubfolderRules& subfolder : subfolder_rules) {
        PreparedSubfolder out{subfolder.subfolder_id, {}};
        out.rules.reserve(subfolder.rules.size());
        for (const KeywordRule& rule : subfolder.rules) {
            Probe probe{Probe::Field::Body, folded(rule.keyword)};
            if (rule.match_field == u"subject")
                probe.field = Probe::Field::Subject;
            else if (rule.match_field == u"from")
                probe.field = Probe::Field::Sender;
            else
                prepared.reads_body = true;
            const std::pair<int, QString> key{static_cast<int>(probe.field), probe.folded_keyword};
            auto found = probe_of.constFind(key);
            if (found == probe_of.constEnd()) {
                found = probe_of.insert(key, prepared.probes.size());
                prepared.probes.push_back(std::move(probe));
            }
            out.rules.push_back({*found, rule.keyword.toUcs4().size()});
        }
        prepared.subfolders.push_back(std::move(out));
    }
    return prepared;
}

bool probe_hits(const Probe& probe, const FoldedMail& mail)
{
    switch (probe.field) {
    case Probe::Field::Subject:
        return mail.subject.contains(probe.folded_keyword);
    case Probe::Field::Sender:
        return mail.sender_address.contains(probe.folded_keyword);
    case Probe::Field::Body:
        break;
    }
    return mail.body.contains(probe.folded_keyword);
}

// The subfolder with the best score, in the given order on equal scores; `mail` holds folded texts (the
// body may be left empty when no rule reads it).
std::optional<qint64> best_prepared_subfolder(const FoldedMail& mail, const PreparedRules& prepared)
{
    enum : signed char { UNKNOWN = -1, MISS = 0, HIT = 1 };
    std::vector<signed char> hits(prepared.probes.size(), UNKNOWN);
    std::optional<qint64> best;
    Score best_score{0, 0};
    for (const PreparedSubfolder& subfolder : prepared.subfolders) {
        Score score{0, 0};
        for (const PreparedRule& rule : subfolder.rules) {
            signed char& hit = hits[rule.probe];
            if (hit == UNKNOWN)
                hit = probe_hits(prepared.probes[rule.probe], mail) ? HIT : MISS;
            if (hit == HIT) {
                ++score.first;
                score.second += rule.length;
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

void write_mail_folder(Connection& db, qint64 mail_id, std::optional<qint64> folder_id)
{
    Statement update(db, "UPDATE received_mails SET folder_id = ?1 WHERE id = ?2");
    update.bind(1, folder_id);
    update.bind(2, mail_id);
    update.run();
}

// The position in `whitelist` of the entry best_whitelist_match picks, or -1.
int best_entry_index(const QString& sender_address, const std::vector<WhitelistEntry>& whitelist)
{
    int best = -1;
    for (std::size_t i = 0; i < whitelist.size(); ++i) {
        const WhitelistEntry& entry = whitelist[i];
        if (!entry_permits(sender_address, entry.address))
            continue;
        // Strictly greater: among equal priorities the first in whitelist order stays.
        if (best < 0 || priority(entry) > priority(whitelist[static_cast<std::size_t>(best)]))
            best = static_cast<int>(i);
    }
    return best;
}

// Every routing input read once over the caller's connection, to decide many mails with the rule of
// determine_folder_pure: the whitelist, the rules of each assigned folder's subfolders and those of all
// subfolders, each prepared once. The entry of a sender is remembered, as a store holds many mails of
// each sender.
class BulkRouter
{
public:
    explicit BulkRouter(Connection& db)
        : m_whitelist(detail::read_whitelist(db))
    {
        std::vector<Folder> all_subfolders;
        for (Folder& folder : detail::read_all_folders(db)) {
            if (folder.parent_id)
                all_subfolders.push_back(std::move(folder));
        }
        m_rules_of_all = prepare(read_rules_of(db, all_subfolders));
        for (const WhitelistEntry& entry : m_whitelist) {
            if (entry.folder_id && !m_rules_of_folder.contains(*entry.folder_id))
                m_rules_of_folder.insert(
                    *entry.folder_id,
                    prepare(read_rules_of(db, detail::read_subfolders(db, *entry.folder_id))));
        }
    }

    // The decision for the mail; `body` is asked for only when a rule that applies reads it.
    template <typename BodyOf>
    std::optional<qint64> decide(const QString& sender_address, const QString& subject, BodyOf&& body_of)
    {
        const WhitelistEntry* best = best_entry(sender_address);
        if (best == nullptr)
            return std::nullopt;
        const PreparedRules& rules =
            best->folder_id ? *m_rules_of_folder.constFind(*best->folder_id) : m_rules_of_all;
        if (rules.subfolders.empty())
            return best->folder_id;
        FoldedMail mail{folded(sender_address), folded(subject), QString()};
        if (rules.reads_body)
            mail.body = folded(body_of());
        const std::optional<qint64> subfolder = best_prepared_subfolder(mail, rules);
        return subfolder ? subfolder : best->folder_id;
    }

private:
    const WhitelistEntry* best_entry(const QString& sender_address)
    {
        auto found = m_entry_of_sender.constFind(sender_address);
        if (found == m_entry_of_sender.constEnd())
            found = m_entry_of_sender.insert(sender_address, best_entry_index(sender_address, m_whitelist));
        return *found < 0 ? nullptr : &m_whitelist[static_cast<std::size_t>(*found)];
    }

    std::vector<WhitelistEntry> m_whitelist;
    PreparedRules m_rules_of_all;
    QHash<qint64, PreparedRules> m_rules_of_folder;
    QHash<QString, int> m_entry_of_sender;
};

struct FolderChange
{
    qint64 mail_id = 0;
    std::optional<qint64> from;
    std::optional<qint64> to;
};

// The ids of the mails filed by hand, through the partial index that holds only them.
QSet<qint64> read_filed_by_hand(Connection& db)
{
    Statement query(db, "SELECT id FROM received_mails WHERE filed_by_hand <> 0");
    QSet<qint64> ids;
    while (query.step())
        ids.insert(query.int64(0));
    return ids;
}

// The mails whose decision differs from their folder, read and decided in one read transaction; mail
// filed by hand is not decided at all.
std::vector<FolderChange> decide_all(Connection& db)
{
    Transaction snapshot(db);
    BulkRouter router(db);
    const QSet<qint64> filed_by_hand = read_filed_by_hand(db);
    // The folder column lies after the raw message in each row, so it is read from an index (the
    // planner takes one that covers it) instead of walking every message's overflow pages.
    QHash<qint64, std::optional<qint64>> folder_of;
    {
        Statement folders(db, "SELECT id, folder_id FROM received_mails");
        while (folders.step())
            folder_of.insert(folders.int64(0), folders.optional_int64(1));
    }
    std::vector<FolderChange> changes;
    Statement mails(db, "SELECT id, sender_address, subject, body FROM received_mails");
    while (mails.step()) {
        const qint64 id = mails.int64(0);
        if (filed_by_hand.contains(id))
            continue;
        const std::optional<qint64> folder =
            router.decide(mails.text(1), mails.text(2), [&mails] { return mails.text(3); });
        const std::optional<qint64> current = folder_of.value(id);
        if (folder != current)
            changes.push_back({id, current, folder});
    }
    snapshot.commit();
    return changes;
}

} // namespace

std::optional<WhitelistEntry> best_whitelist_match(const QString& sender_address,
                                                   const std::vector<WhitelistEntry>& whitelist)
{
    const int best = best_entry_index(sender_address, whitelist);
    if (best < 0)
        return std::nullopt;
    return whitelist[static_cast<std::size_t>(best)];
}

std::optional<qint64> best_scoring_subfolder(const QString& sender_address, const QString& subject,
                                             const QString& body,
                                             const std::vector<SubfolderRules>& subfolder_rules)
{
    return best_prepared_subfolder({folded(sender_address), folded(subject), folded(body)},
                                   prepare(subfolder_rules));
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

void file_mail_by_hand(qint64 mail_id, std::optional<qint64> folder_id)
{
    Connection& db = get_connection();
    Statement update(db, "UPDATE received_mails SET folder_id = ?1, filed_by_hand = 1 WHERE id = ?2");
    update.bind(1, folder_id);
    update.bind(2, mail_id);
    update.run();
}

int route_mails_by_rules(const QList<qint64>& mail_ids)
{
    Connection& db = get_connection();
    Transaction tx(db, Transaction::Mode::Immediate);
    BulkRouter router(db);
    Statement clear(db, "UPDATE received_mails SET filed_by_hand = 0 WHERE id = ?1");
    Statement mail(db, "SELECT sender_address, subject, body, folder_id FROM received_mails WHERE id = ?1");
    int changed = 0;
    for (qint64 id : mail_ids) {
        clear.bind(1, id);
        clear.run();
        clear.reset();
        mail.bind(1, id);
        if (!mail.step()) {
            mail.reset();
            continue;
        }
        const std::optional<qint64> current = mail.optional_int64(3);
        const std::optional<qint64> folder =
            router.decide(mail.text(0), mail.text(1), [&mail] { return mail.text(2); });
        mail.reset();
        if (folder != current) {
            write_mail_folder(db, id, folder);
            ++changed;
        }
    }
    tx.commit();
    return changed;
}

int reroute_all_mails()
{
    Connection& db = get_connection();
    const std::vector<FolderChange> changes = decide_all(db);
    if (changes.empty())
        return 0;
    // One write transaction for every change. A mail whose folder changed between the read and this
    // write (moved by hand, or its folder deleted) keeps it: the decision was made on the old state. So
    // does one filed by hand meanwhile into the folder it was in.
    Transaction tx(db, Transaction::Mode::Immediate);
    Statement update(db, "UPDATE received_mails SET folder_id = ?1"
                         " WHERE id = ?2 AND folder_id IS ?3 AND filed_by_hand = 0");
    int changed = 0;
    for (const FolderChange& change : changes) {
        update.bind(1, change.to);
        update.bind(2, change.mail_id);
        update.bind(3, change.from);
        update.run();
        update.reset();
        changed += db.changes();
    }
    tx.commit();
    return changed;
}

} // namespace store
