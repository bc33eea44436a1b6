#include "store/mail_batches.h"

#include "store/mails.h"
#include "store/routing.h"
#include "store/schema.h"
#include "store/search_index.h"
#include "store/sqlite.h"
#include "store/store_reads.h"
#include "store/text.h"

#include <QHash>
#include <map>

namespace store {

namespace {

thread_local bool t_index_each_row = false;

// The routing inputs read once for a whole batch; the decision for each mail is the one
// determine_folder_for_mail makes over the same tables.
class RoutingSnapshot
{
public:
    explicit RoutingSnapshot(Connection& db)
        : m_whitelist(detail::read_whitelist(db))
        , m_folders(detail::read_all_folders(db))
    {
        Statement query(db, "SELECT id, subfolder_id, keyword, match_field FROM folder_keywords ORDER BY id");
        while (query.step()) {
            m_rules[query.int64(1)].push_back({query.int64(0), query.int64(1), query.text(2), query.text(3)});
        }
    }

    std::optional<qint64> folder_for(const NewMail& mail)
    {
        const std::optional<WhitelistEntry> best = best_whitelist_match(mail.sender_address, m_whitelist);
        if (!best)
            return std::nullopt;
        return determine_folder_pure(mail.sender_address, mail.subject.value_or(QString()),
                                     mail.body.value_or(QString()), m_whitelist,
                                     rules_under(best->folder_id));
    }

private:
    // The rules of the subfolders of `folder`, or of every subfolder when the entry has no folder, in
    // the order the folders are listed; made once per folder.
    const std::vector<SubfolderRules>& rules_under(const std::optional<qint64>& folder)
    {
        const auto found = m_by_folder.find(folder);
        if (found != m_by_folder.end())
            return found->second;
        std::vector<SubfolderRules> rules;
        for (const Folder& candidate : m_folders) {
            if (!candidate.parent_id || (folder && *candidate.parent_id != *folder))
                continue;
            rules.push_back({candidate.id, m_rules.value(candidate.id)});
        }
        return m_by_folder.emplace(folder, std::move(rules)).first->second;
    }

    std::vector<WhitelistEntry> m_whitelist;
    std::vector<Folder> m_folders;
    QHash<qint64, std::vector<KeywordRule>> m_rules;
    std::map<std::optional<qint64>, std::vector<SubfolderRules>> m_by_folder;
};

} // namespace

int save_mails(qint64 account_id, const std::vector<NewMail>& mails, qint64 uid_validity,
               const QString& mailbox)
{
    if (mails.empty())
        return 0;
    Connection& db = get_connection();
    Transaction tx(db, Transaction::Mode::Immediate);
    RoutingSnapshot routing(db);
    // The statement of save_mail; a failure rolls the whole batch back. The index takes the batch in one
    // statement at the end: ids only grow, so the batch's rows are those from its first id to its last.
    Statement insert(db, detail::INSERT_MAIL);
    const bool per_batch = !t_index_each_row && has_search_index(db);
    std::optional<BatchIndexing> batch_indexing;
    if (per_batch)
        batch_indexing.emplace();
    std::optional<qint64> first_id;
    qint64 last_id = 0;
    int stored = 0;
    for (const NewMail& mail : mails) {
        insert.bind(1, account_id);
        insert.bind(2, uid_text(mail.uid));
        insert.bind(3, mail.sender_address);
        insert.bind(4, mail.sender_name);
        insert.bind(5, mail.subject);
        insert.bind(6, mail.received_at);
        insert.bind(7, mail.body);
        insert.bind(8, mail.has_attachments);
        insert.bind_blob(9, mail.raw_bytes);
        insert.bind(10, routing.folder_for(mail));
        insert.bind(11, local_timestamp());
        insert.bind(12, uid_validity);
        if (mail.message_id.isEmpty())
            insert.bind_null(13);
        else
            insert.bind(13, mail.message_id);
        insert.bind(14, mailbox);
        insert.run();
        if (db.changes() > 0) {
            last_id = db.last_insert_rowid();
            first_id = first_id.value_or(last_id);
            ++stored;
        }
        insert.reset();
    }
    if (per_batch && first_id)
        index_stored_batch(db, *first_id, last_id);
    tx.commit();
    return stored;
}

detail::IndexEachRow::IndexEachRow()
    : m_previous(t_index_each_row)
{
    t_index_each_row = true;
}

detail::IndexEachRow::~IndexEachRow()
{
    t_index_each_row = m_previous;
}

} // namespace store
