/*
 * Turns typed text into a whitelist entry and asks the user where the meaning or the effect is
 * unclear. ask_typed_entry normalises and parses the text, and confirm_entry_over_domain looks for
 * a domain entry that already covers an address. Neither adds anything to the store; the caller
 * acts on the answer.
 */
#include "gui/common/entry_prompts.h"

#include "gui/common/ui_prompts.h"
#include "store/folders.h"
#include "store/sender_entry.h"

namespace gui {

std::optional<QString> ask_typed_entry(QWidget* parent, const QString& typed, TypedEntry expected)
{
    QString text = store::normalized_input(typed);
    // With Domain expected, "example.com" becomes "@example.com" before parsing, while
    // "@example.com" stays as it is.
    if (expected == TypedEntry::Domain && !text.startsWith(QLatin1Char('@')))
        text.prepend(QLatin1Char('@'));
    const store::ParsedEntry parsed = store::parse_entry(text);
    switch (parsed.kind) {
    case store::EntryKind::Address:
    case store::EntryKind::Domain:
        return parsed.entry;
    case store::EntryKind::BareDomain:
        if (ask_yes_no(parent, QStringLiteral("ドメインとして追加"),
                       QStringLiteral("「%1」はメールアドレスではありません。\n"
                                      "ドメイン全体を許可する「%2」として追加しますか？")
                           .arg(text, parsed.entry)))
            return parsed.entry;
        return std::nullopt;
    // Blank input ends quietly, as does a declined question; only Invalid goes on to the warning
    // below.
    case store::EntryKind::Blank:
        return std::nullopt;
    case store::EntryKind::Invalid:
        break;
    }
    show_warning(parent, QStringLiteral("入力の確認"), store::invalid_entry_text(text));
    return std::nullopt;
}

bool confirm_entry_over_domain(QWidget* parent, const QString& address, const QString& folder_name)
{
    const std::optional<store::WhitelistEntry> domain = store::find_covering_domain_entry(address);
    if (!domain)
        return true;
    // Empty when the domain entry names no folder or get_folder yields none; the question then
    // says that no destination is set.
    const std::optional<store::Folder> domain_folder =
        domain->folder_id ? store::get_folder(*domain->folder_id) : std::nullopt;
    const QString where = domain_folder ? QStringLiteral("振り分け先「%1」").arg(domain_folder->name)
                                        : QStringLiteral("振り分け先の指定なし");
    // All four values go into one arg() call, so a "%1" inside a folder name is not taken for a
    // placeholder.
    return ask_yes_no(
        parent, QStringLiteral("ドメインで登録済み"),
        QStringLiteral("%1 は「%2」（%3）で登録済みです。\n"
                       "アドレスを個別に登録すると、ドメインのフォルダより個別の登録が優先され、"
                       "このアドレスのメールはフォルダ「%4」に振り分けられます。\n"
                       "追加しますか？")
            .arg(address, domain->address, where, folder_name));
}

} // namespace gui
