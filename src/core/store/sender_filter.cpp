#include "store/sender_filter.h"

#include "store/schema.h"
#include "store/sqlite.h"
#include "store/text.h"

#include <algorithm>
#include <utility>

namespace store {

namespace {

QString normalized_entry(const QString& entry)
{
    return folded(trimmed(entry));
}

// The rule itself, on a sender already lower-cased and an entry already normalised. A blank entry
// permits nobody: it would otherwise match every mail without a sender address.
bool normalized_entry_permits(const QString& folded_sender, const QString& entry)
{
    if (entry.isEmpty())
        return false;
    if (entry.startsWith(u'@'))
        return folded_sender.endsWith(entry) || folded_sender.endsWith(u'.' + entry.mid(1));
    return folded_sender == entry;
}

} // namespace

bool entry_permits(const QString& sender_address, const QString& entry)
{
    return normalized_entry_permits(folded(sender_address), normalized_entry(entry));
}

SenderFilter::SenderFilter(const QSet<QString>& whitelist, const QSet<QString>& subject_keywords)
{
    m_entries.reserve(static_cast<std::size_t>(whitelist.size()));
    for (const QString& entry : whitelist) {
        QString normalized = normalized_entry(entry);
        if (!normalized.isEmpty())
            m_entries.push_back(std::move(normalized));
    }
    m_keywords.reserve(static_cast<std::size_t>(subject_keywords.size()));
    for (const QString& keyword : subject_keywords) {
        // A blank keyword is contained in every subject (or, as a space, in nearly every one).
        if (!trimmed(keyword).isEmpty())
            m_keywords.push_back(folded(keyword));
    }
}

bool SenderFilter::permits(const QString& sender_address, const QString& subject) const
{
    if (permits_address(sender_address))
        return true;
    if (m_keywords.empty())
        return false;
    const QString folded_subject = folded(subject);
    return std::any_of(m_keywords.cbegin(), m_keywords.cend(),
                       [&](const QString& keyword) { return folded_subject.contains(keyword); });
}

bool SenderFilter::permits_address(const QString& sender_address) const
{
    const QString sender = folded(sender_address);
    return std::any_of(m_entries.cbegin(), m_entries.cend(),
                       [&](const QString& entry) { return normalized_entry_permits(sender, entry); });
}

SenderFilter load_sender_filter()
{
    Connection& db = get_connection();
    Statement whitelist(db, "SELECT address FROM whitelist");
    Statement keywords(db, "SELECT keyword FROM subject_keywords");
    return SenderFilter(whitelist.text_set(), keywords.text_set());
}

} // namespace store
