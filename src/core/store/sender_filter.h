#pragma once

#include <QSet>
#include <QString>
#include <vector>

// The one rule that decides whether a sender is permitted, used by the header check of the fetch and by
// routing (which entry fits a sender).
namespace store {

// True when the whitelist entry permits the sender. Both sides are compared lower-cased (Unicode case
// mapping, store::folded); the entry is trimmed first (store::trimmed), the sender is taken as it comes.
// An entry "@" + D permits the addresses ending in "@" + D or "." + D (D and every subdomain of it, but
// not xD); any other entry permits exactly that address. An entry that is blank once trimmed permits
// nobody, so that such a row in an older database admits nothing.
bool entry_permits(const QString& sender_address, const QString& entry);

// The whitelist entries and subject keywords of one fetch, normalised once so that the check of each
// message folds only the message's own texts. A mail is permitted when an entry permits its sender
// (entry_permits) or when its lower-cased subject contains a lower-cased keyword (keywords are not
// trimmed). Blank entries and keywords are left out, so a filter made only of them is empty(). A
// default-made filter permits nothing. Immutable once made, so any thread may read it.
class SenderFilter
{
public:
    SenderFilter() = default;
    SenderFilter(const QSet<QString>& whitelist, const QSet<QString>& subject_keywords);

    bool permits(const QString& sender_address, const QString& subject) const;
    bool permits_address(const QString& sender_address) const;
    // No entry and no keyword at all: every mail would be refused.
    bool empty() const { return m_entries.empty() && m_keywords.empty(); }

private:
    std::vector<QString> m_entries;  // trimmed and lower-cased
    std::vector<QString> m_keywords; // lower-cased
};

// The filter of the current whitelist and subject keywords, read in one connection. Throws StoreError.
SenderFilter load_sender_filter();

} // namespace store
