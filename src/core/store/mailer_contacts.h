#pragma once

#include <QString>
#include <array>
#include <vector>

// Contacts read from the address-book CSV exports of other mail programs, for filling the whitelist.
// Reading only: nothing here touches the database. Any thread may call.
namespace store {

// The programs whose exports are understood, in the order the user is offered them. Generic takes every
// column whose name speaks of mail.
enum class MailerFormat { Outlook, Gmail, Thunderbird, Generic };

inline constexpr std::array<MailerFormat, 4> MAILER_FORMATS{MailerFormat::Outlook, MailerFormat::Gmail,
                                                            MailerFormat::Thunderbird, MailerFormat::Generic};

// The name the user sees for the format, e.g. "Outlook（連絡先エクスポート）".
QString mailer_format_name(MailerFormat format);

struct Contact
{
    QString address; // as written in the file, normalised (store::normalized_input)
    QString name;    // possibly empty
    bool operator==(const Contact&) const = default;
};

// Files larger than this are not read at all: an address book is far smaller, and reading a huge file
// whole would only stall the window.
inline constexpr qint64 MAX_CONTACT_FILE_BYTES = 32 * 1024 * 1024;

// True when the trimmed value as a whole is a plain address: ASCII letters, digits and . _ % + - before
// one "@", then letters, digits, dots and hyphens ending in a dot and two or more letters. No display
// name, no angle brackets, no line break inside.
bool is_contact_address(const QString& value);

// The contacts of the file in file order, each address once (the first writing wins, letter case
// ignored, with the name of its row). A cell may hold several addresses joined by " ::: " (Google
// Contacts); each is normalised (store::normalized_input) before it is checked, so that
// "ｔａｒｏ＠ｅｘａｍｐｌｅ．ｊｐ" counts as taro@example.jp. The name is the address's own display-name
// column when the format has one and it is filled (Outlook: "電子メール 表示名"), else the first filled name
// source of the row, where "姓" and "名" together give "姓 名". Names are taken as written. The file is read
// as UTF-8 (a byte-order mark skipped) and, when that is not valid UTF-8 or not well-formed CSV, as CP932;
// both decodings are strict, so a file in neither gives nothing rather than text with replacement characters.
// A file that cannot be opened, is larger than MAX_CONTACT_FILE_BYTES, ends inside a quoted field or has no
// data row gives an empty list. Never throws for the file's content.
std::vector<Contact> parse_csv(const QString& path, MailerFormat format);

} // namespace store
