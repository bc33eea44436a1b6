#pragma once

#include "store/permissions.h"

#include <QString>
#include <optional>
#include <vector>

// What a typed or imported whitelist entry is, and how it stands beside the entries already listed.
// Every way into the whitelist (the rules page, the pending page, the first-run wizard, the contact and
// CSV imports, a settings import) reads its text through these functions, so that a text written with a
// Japanese input method ("＠example.jp", "ｔａｒｏ＠ｅｘａｍｐｌｅ．ｊｐ") is stored in the form that
// matching compares. Pure functions over text, except where a function says it reads the store; any thread.
namespace store {

// The form in which an address, a domain or a host name typed or imported is kept: NFKC (full-width
// letters, digits, "＠" and "．" become their ASCII forms, the ideographic space a space), then trimmed
// (store::trimmed). Letter case stays as written; comparisons that ignore case fold both sides.
QString normalized_input(const QString& text);

enum class EntryKind {
    Blank,      // nothing once normalised
    Address,    // local@domain
    Domain,     // "@" followed by a domain
    BareDomain, // a domain without its "@": `entry` holds the "@" form to offer instead
    Invalid     // neither: white space inside, a second "@", an empty part, a character no domain has
};

struct ParsedEntry
{
    EntryKind kind = EntryKind::Blank;
    QString entry; // the normalised text (for BareDomain, "@" + it); empty for Blank
};

// Reads the text as a whitelist entry. A domain is one or more dot-separated labels of letters, digits,
// hyphens and underscores; a bare domain must have at least two labels ("example.jp", not "taro").
ParsedEntry parse_entry(const QString& text);

// The sentence that refuses an Invalid text, naming what was typed.
QString invalid_entry_text(const QString& text);

// The domain entry of `whitelist` that permits the address entry `address` and would decide its folder if
// it had no entry of its own: among the domain entries that permit it, the first (in the given order) with
// a folder, else the first without. Empty for a domain entry, or when no domain entry permits it. An exact
// entry outranks every domain entry in routing, so such an address is best left to its domain, or given
// the domain's folder.
std::optional<WhitelistEntry> covering_domain_entry(const QString& address,
                                                    const std::vector<WhitelistEntry>& whitelist);
// The same over the current whitelist. Throws StoreError.
std::optional<WhitelistEntry> find_covering_domain_entry(const QString& address);

class Connection;

namespace detail {

// The id of the entry that names the same senders as the normalised `entry` (equal once lower-cased,
// store::folded), over a connection the caller holds: the entry with exactly that text when there is one (an
// older database may hold case variants side by side), else the first in id order that differs only in letter
// case.
std::optional<qint64> find_same_entry(Connection& db, const QString& entry);
// The domain entries with their folders (id, address, folder_id only), in the order of
// get_all_whitelist: what covering_domain_entry needs, without reading every address entry.
std::vector<WhitelistEntry> read_domain_entries(Connection& db);

} // namespace detail

} // namespace store
