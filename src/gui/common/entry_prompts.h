#pragma once

#include <QString>
#include <optional>

class QWidget;

// Whitelist entries typed by the user: the prompts that turn the text into an entry and that warn before an
// exact entry decides over a domain entry's folder. Shared by the pages and dialogs where senders are typed.
// GUI thread only.
namespace gui {

enum class TypedEntry {
    AddressOrDomain, // an address, or "@" and a domain
    Domain           // a domain, with or without its "@"
};

// The entry the typed text stands for (normalised: store::parse_entry), or empty when there is none; the
// user is told why (a warning naming the text) or, for a domain typed without "@" where an address was
// asked for, asked whether the domain is meant. A domain prompt puts the "@" in front itself.
std::optional<QString> ask_typed_entry(QWidget* parent, const QString& typed, TypedEntry expected);

// True when the address may be added with `folder_name` as its folder: at once when no domain entry permits
// it, else after the user agreed that the exact entry will decide over the domain's folder. Reads the
// store; throws StoreError.
bool confirm_entry_over_domain(QWidget* parent, const QString& address, const QString& folder_name);

} // namespace gui
