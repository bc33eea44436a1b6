/*
 * Turns an address-book CSV into a list of contacts. parse_csv has read_rows load and decode the
 * file, maps the header names to positions and takes from columns_of which columns to look at; for
 * Generic the address columns come from the header itself. Each data row then yields one name and
 * the addresses of its cells, and a set of folded addresses shared by all rows drops repeats.
 * Columns a file lacks simply read as empty, so one table can list Japanese and English headers
 * side by side.
 */
#include "store/mailer_contacts.h"

#include "store/csv.h"
#include "store/sender_entry.h"
#include "store/store_error.h"
#include "store/text.h"

#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>
#include <initializer_list>
#include <optional>

namespace store {

namespace {

// A name source: the non-empty values of its columns joined by a space ("姓" "名" give "山田 太郎").
using NameSource = QStringList;

// Which header names to read for a format. Order matters in each list: addresses come out in
// column order, and the first filled name source wins.
struct FormatColumns
{
    QStringList addresses; // empty: detected from the header
    // The column naming the address of the same position, before the row's name; may be shorter.
    QStringList address_names;
    std::vector<NameSource> names;
};

// Makes each column a source of its own, so that they are alternatives and not joined: "Given
// Name" counts only when "Name" is empty.
std::vector<NameSource> single_columns(std::initializer_list<const char16_t*> columns)
{
    std::vector<NameSource> sources;
    for (const char16_t* column : columns)
        sources.push_back({QString::fromUtf16(column)});
    return sources;
}

FormatColumns columns_of(MailerFormat format)
{
    switch (format) {
    case MailerFormat::Outlook:
        // A Japanese Outlook export has 姓 before 名 and names each address in "電子メール 表示名".
        return {{QStringLiteral("電子メール アドレス"), QStringLiteral("電子メール 2 アドレス"),
                 QStringLiteral("電子メール 3 アドレス"), QStringLiteral("E-mail Address"),
                 QStringLiteral("E-mail 2 Address"), QStringLiteral("E-mail 3 Address"),
                 QStringLiteral("Email Address")},
                {QStringLiteral("電子メール 表示名"), QStringLiteral("電子メール 2 表示名"),
                 QStringLiteral("電子メール 3 表示名"), QStringLiteral("E-mail Display Name"),
                 QStringLiteral("E-mail 2 Display Name"), QStringLiteral("E-mail 3 Display Name")},
                {{QStringLiteral("名前")},
                 {QStringLiteral("氏名")},
                 {QStringLiteral("表示名")},
                 {QStringLiteral("姓"), QStringLiteral("名")},
                 {QStringLiteral("Name")},
                 {QStringLiteral("Display Name")},
                 {QStringLiteral("First Name")}}};
    case MailerFormat::Gmail:
        return {{QStringLiteral("E-mail 1 - Value"), QStringLiteral("E-mail 2 - Value"),
                 QStringLiteral("E-mail 3 - Value"), QStringLiteral("E-mail 4 - Value"),
                 QStringLiteral("E-mail 5 - Value"), QStringLiteral("Email Address")},
                {},
                single_columns({u"Name", u"Given Name", u"Family Name", u"名前"})};
    case MailerFormat::Thunderbird:
        return {{QStringLiteral("Primary Email"), QStringLiteral("Secondary Email"),
                 QStringLiteral("プライマリメールアドレス")},
                {},
                single_columns({u"Display Name", u"First Name", u"Last Name", u"表示名"})};
    case MailerFormat::Generic:
        // Leaves the switch for the return below, where the address list stays empty until
        // parse_csv fills it from the header.
        break;
    }
    return {{}, {}, single_columns({u"名前", u"氏名", u"表示名", u"name", u"Name", u"display_name"})};
}

// The addresses of one cell: Google Contacts joins several addresses of one kind with " ::: ". Each is
// normalised (full-width letters and "＠" as an input method gives them become ASCII).
QStringList addresses_of_cell(const QString& cell)
{
    QStringList found;
    for (const QString& part : cell.split(QStringLiteral(":::"))) {
        const QString address = normalized_input(part);
        if (is_contact_address(address))
            found.append(address);
    }
    return found;
}

// The match is deliberately broad: "E-mail", "mail2" and "Mailing list" all qualify. A column
// caught by mistake adds nothing unless its cells hold addresses, because addresses_of_cell checks
// each one.
QStringList detected_address_columns(const QStringList& header)
{
    QStringList found;
    for (const QString& column : header) {
        const QString lower = column.toLower();
        if (lower.contains(QLatin1String("mail")) || lower.contains(QStringLiteral("メール")))
            found.append(column);
    }
    return found;
}

std::optional<std::vector<QStringList>> read_rows(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > MAX_CONTACT_FILE_BYTES)
        return std::nullopt;
    // Asks for one byte more than the limit, so that a file which grew after the size check is
    // noticed instead of being cut off. A file of exactly the limit still passes.
    const QByteArray bytes = file.read(MAX_CONTACT_FILE_BYTES + 1);
    if (bytes.size() > MAX_CONTACT_FILE_BYTES)
        return std::nullopt;
    try {
        return csv_decode_utf8_or_cp932(bytes);
    } catch (const StoreError&) {
        // Undecodable content ends up like an unreadable file: parse_csv returns an empty list for
        // both.
        return std::nullopt;
    }
}

} // namespace

QString mailer_format_name(MailerFormat format)
{
    switch (format) {
    case MailerFormat::Outlook:
        return QStringLiteral("Outlook（連絡先エクスポート）");
    case MailerFormat::Gmail:
        return QStringLiteral("Gmail（Google コンタクト）");
    case MailerFormat::Thunderbird:
        return QStringLiteral("Thunderbird（連絡先）");
    case MailerFormat::Generic:
        break;
    }
    return QStringLiteral("汎用CSV（自動検出）");
}

bool is_contact_address(const QString& value)
{
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(
        QStringLiteral("[a-zA-Z0-9._%+\\-]+@[a-zA-Z0-9.\\-]+\\.[a-zA-Z]{2,}")));
    return pattern.match(trimmed(value)).hasMatch();
}

std::vector<Contact> parse_csv(const QString& path, MailerFormat format)
{
    const std::optional<std::vector<QStringList>> rows = read_rows(path);
    // The first row is the header, so contacts need at least two rows.
    if (!rows || rows->size() < 2)
        return {};
    const QStringList& header = rows->front();
    QHash<QString, qsizetype> index; // a name given twice: the later column counts
    for (qsizetype i = 0; i < header.size(); ++i)
        index.insert(header.at(i), i);
    // Header names are looked up exactly as written, letter case included, which is why the
    // generic list has both "name" and "Name".
    FormatColumns columns = columns_of(format);
    if (format == MailerFormat::Generic)
        columns.addresses = detected_address_columns(header);

    std::vector<Contact> contacts;
    QSet<QString> seen;
    for (auto row = rows->begin() + 1; row != rows->end(); ++row) {
        // Gives an empty text for a column the header lacks (-1) and for a row shorter than the
        // header, so callers need no bounds check.
        const auto value = [&](const QString& column) {
            const qsizetype at = index.value(column, -1);
            return at >= 0 && at < row->size() ? trimmed(row->at(at)) : QString();
        };
        QString name;
        for (const NameSource& source : columns.names) {
            QStringList parts;
            for (const QString& column : source) {
                const QString part = value(column);
                if (!part.isEmpty())
                    parts.append(part);
            }
            // Empty parts were left out, so a row with only "姓" filled gives "山田" without a
            // trailing space.
            name = parts.join(u' ');
            if (!name.isEmpty())
                break;
        }
        for (qsizetype i = 0; i < columns.addresses.size(); ++i) {
            // The two lists pair up by position. Outlook has seven address columns but six
            // display-name columns, so "Email Address" at index 6 falls back to the row's name.
            const QString own_name =
                i < columns.address_names.size() ? value(columns.address_names.at(i)) : QString();
            for (const QString& address : addresses_of_cell(value(columns.addresses.at(i)))) {
                const QString key = folded(address);
                if (seen.contains(key))
                    continue;
                seen.insert(key);
                contacts.push_back({address, own_name.isEmpty() ? name : own_name});
            }
        }
    }
    return contacts;
}

} // namespace store
