#pragma once

#include "store/permissions.h"
#include "timestamp/timestamp.h"

#include <QString>
#include <optional>
#include <vector>

// The two-level folder tree, the assignment of whitelist entries to folders and the keyword rules
// that sort mail into subfolders.
namespace store {

struct Folder
{
    qint64 id = 0;
    QString name;
    std::optional<qint64> parent_id; // empty for a root folder
    int sort_order = 0;
    bool is_muted = false;
    timestamp::Timestamp created_at;
};

struct KeywordRule
{
    qint64 id = 0;
    qint64 subfolder_id = 0;
    QString keyword;
    QString match_field; // "subject", "from" or "body"
};

qint64 create_folder(const QString& name, std::optional<qint64> parent_id = std::nullopt);
std::vector<Folder> get_all_folders();
std::vector<Folder> get_root_folders();
std::vector<Folder> get_subfolders(qint64 parent_id);
std::optional<Folder> get_folder(qint64 folder_id);
void rename_folder(qint64 folder_id, const QString& name);
void set_folder_muted(qint64 folder_id, bool is_muted);
// Deletes the folder and its subfolders; their mail becomes unsorted, their assignments and rules go.
void delete_folder(qint64 folder_id);
std::vector<qint64> get_subtree_ids(qint64 folder_id);

void assign_whitelist_to_folder(qint64 whitelist_id, qint64 folder_id);
std::vector<WhitelistEntry> get_whitelist_for_folder(qint64 folder_id);

qint64 add_keyword_rule(qint64 subfolder_id, const QString& keyword,
                        const QString& match_field = QStringLiteral("subject"));
std::vector<KeywordRule> get_keyword_rules(qint64 subfolder_id);
void delete_keyword_rule(qint64 rule_id);

} // namespace store
