/*
 * Turns typed or imported text into whitelist entries and finds how an entry relates to those
 * already listed. Text is normalised first; parse_entry then splits it at the first "@" and
 * classes it with the small checks at the top. covering_domain_entry works on a list the caller
 * supplies, and the lookups that use a Connection read such a list, or one row id, from the
 * whitelist table.
 */
#include "store/sender_entry.h"

#include "store/schema.h"
#include "store/sender_filter.h"
#include "store/sqlite.h"
#include "store/text.h"

#include <QStringList>
#include <algorithm>

namespace store {

namespace {

// isLetterOrNumber covers all of Unicode, so a Japanese label passes as well as an ASCII one. A
// hyphen may stand anywhere, even first or last.
bool is_domain_label(QStringView label)
{
    return !label.isEmpty() && std::all_of(label.begin(), label.end(), [](QChar c) {
        return c.isLetterOrNumber() || c == u'-' || c == u'_';
    });
}

// The split keeps empty parts, so a leading, trailing or doubled dot is refused: "example..jp"
// gives "example", "" and "jp".
bool is_domain(QStringView text)
{
    if (text.isEmpty())
        return false;
    const QList<QStringView> labels = text.split(u'.');
    return std::all_of(labels.begin(), labels.end(), is_domain_label);
}

// The part before the "@": anything printable but white space, "@" and the characters that delimit an
// address in a header (so that a pasted "Taro <taro@example.jp>" is refused, not stored whole).
bool is_local_part(QStringView text)
{
    static const QString DELIMITERS = QStringLiteral("<>()[],;:\"\\");
    return !text.isEmpty() && std::none_of(text.begin(), text.end(), [](QChar c) {
        return c.isSpace() || c.category() == QChar::Other_Control || c == u'@' || DELIMITERS.contains(c);
    });
}

bool is_domain_entry_text(const QString& entry)
{
    return trimmed(entry).startsWith(u'@');
}

} // namespace

QString normalized_input(const QString& text)
{
    return trimmed(text.normalized(QString::NormalizationForm_KC));
}

ParsedEntry parse_entry(const QString& text)
{
    const QString entry = normalized_input(text);
    if (entry.isEmpty())
        return {EntryKind::Blank, QString()};
    const qsizetype at = entry.indexOf(u'@');
    // A second "@" needs no test of its own, since no label may contain one. A lone "@" leaves an
    // empty domain and is Invalid.
    if (at == 0)
        return {is_domain(QStringView(entry).sliced(1)) ? EntryKind::Domain : EntryKind::Invalid, entry};
    if (at > 0) {
        const bool address =
            is_local_part(QStringView(entry).first(at)) && is_domain(QStringView(entry).sliced(at + 1));
        return {address ? EntryKind::Address : EntryKind::Invalid, entry};
    }
    // Reached only when there is no "@". The dot test keeps out a single word, which is_domain
    // alone would accept as one label.
    if (entry.contains(u'.') && is_domain(entry))
        return {EntryKind::BareDomain, u'@' + entry};
    return {EntryKind::Invalid, entry};
}

QString invalid_entry_text(const QString& text)
{
    return QStringLiteral("「%1」はメールアドレス（例: taro@example.co.jp）でも、「@」から始まるドメイン"
                          "（例: @example.co.jp）でもありません。")
        .arg(normalized_input(text));
}

std::optional<WhitelistEntry> covering_domain_entry(const QString& address,
                                                    const std::vector<WhitelistEntry>& whitelist)
{
    const QString sender = normalized_input(address);
    // A domain entry is no sender, yet it would pass entry_permits against itself, as
    // "@example.jp" ends in "@example.jp".
    if (sender.isEmpty() || sender.startsWith(u'@'))
        return std::nullopt;
    std::optional<WhitelistEntry> found;
    for (const WhitelistEntry& entry : whitelist) {
        if (!is_domain_entry_text(entry.address) || !entry_permits(sender, entry.address))
            continue;
        if (entry.folder_id)
            return entry;
        if (!found)
            found = entry;
    }
    return found;
}

std::optional<WhitelistEntry> find_covering_domain_entry(const QString& address)
{
    Connection& db = get_connection();
    return covering_domain_entry(address, detail::read_domain_entries(db));
}

namespace detail {

std::optional<qint64> find_same_entry(Connection& db, const QString& entry)
{
    {
        Statement exact(db, "SELECT id FROM whitelist WHERE address = ?1");
        exact.bind(1, entry);
        if (exact.step())
            return exact.int64(0);
    }
    // SQLite's lower() folds ASCII only: enough to find the variants of an ASCII entry without folding
    // every row, which made a large contact import slow. Other entries are compared row by row.
    const bool ascii = std::all_of(entry.cbegin(), entry.cend(), [](QChar c) { return c.unicode() < 0x80; });
    Statement query(db, ascii
                            ? "SELECT id, address FROM whitelist WHERE lower(address) = lower(?1) ORDER BY id"
                            : "SELECT id, address FROM whitelist ORDER BY id");
    // The second SQL text has no parameter, so a bind there would fail and throw.
    if (ascii)
        query.bind(1, entry);
    const QString wanted = folded(entry);
    while (query.step()) {
        // SQL's lower() merely narrows the rows; store::folded decides equality in both cases.
        if (folded(query.text(1)) == wanted)
            return query.int64(0);
    }
    return std::nullopt;
}

std::vector<WhitelistEntry> read_domain_entries(Connection& db)
{
    // Entries are stored trimmed; the trim here covers rows of older builds.
    Statement query(db, "SELECT w.id, w.address, wf.folder_id FROM whitelist w"
                        " LEFT JOIN whitelist_folders wf ON wf.whitelist_id = w.id"
                        " WHERE ltrim(w.address, char(32, 9, 10, 13, 12288)) LIKE '@%' ORDER BY w.address");
    std::vector<WhitelistEntry> entries;
    while (query.step()) {
        WhitelistEntry entry;
        entry.id = query.int64(0);
        entry.address = query.text(1);
        // The LEFT JOIN gives NULL for an entry without a folder. It must stay nullopt, because
        // covering_domain_entry prefers entries that have one.
        entry.folder_id = query.optional_int64(2);
        entries.push_back(std::move(entry));
    }
    return entries;
}

} // namespace detail

} // namespace store
