/*
 * Turns an address-book CSV into contacts in three stages: bytes to rows, header to column names,
 * cells to addresses. parse_csv drives them: read_rows limits the size and settles the encoding,
 * columns_of or detected_address_columns says where to look, and is_contact_address decides which
 * cells count. Failures in reading or decoding travel as an empty optional and end as an empty
 * list, so a caller cannot tell an unreadable file from one without addresses.
 */
#include "store/mailer_contacts.h"

#include "store/csv.h"
#include "store/store_error.h"
#include "store/text.h"

#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>
#include <memory>
#include <optional>
#include <string>
#include <unicode/ucnv.h>

namespace store {

namespace {

// The two lists are used differently: every address column can yield a contact, while the name
// columns are in order of preference and the first filled one wins.
struct FormatColumns
{
    QStringList addresses; // empty: detected from the header
    QStringList names;
};

// parse_csv looks these names up in the header exactly, letter case included, so each language of
// an export needs its own entries.
FormatColumns columns_of(MailerFormat format)
{
    switch (format) {
    case MailerFormat::Outlook:
        return {{QStringLiteral("電子メール アドレス"), QStringLiteral("電子メール 2 アドレス"),
                 QStringLiteral("電子メール 3 アドレス"), QStringLiteral("E-mail Address"),
                 QStringLiteral("E-mail 2 Address"), QStringLiteral("E-mail 3 Address"),
                 QStringLiteral("Email Address")},
                {QStringLiteral("名前"), QStringLiteral("氏名"), QStringLiteral("表示名"),
                 QStringLiteral("名"), QStringLiteral("姓"), QStringLiteral("Name"),
                 QStringLiteral("Display Name"), QStringLiteral("First Name")}};
    case MailerFormat::Gmail:
        return {{QStringLiteral("E-mail 1 - Value"), QStringLiteral("E-mail 2 - Value"),
                 QStringLiteral("E-mail 3 - Value"), QStringLiteral("E-mail 4 - Value"),
                 QStringLiteral("E-mail 5 - Value"), QStringLiteral("Email Address")},
                {QStringLiteral("Name"), QStringLiteral("Given Name"), QStringLiteral("Family Name"),
                 QStringLiteral("名前")}};
    case MailerFormat::Thunderbird:
        return {{QStringLiteral("Primary Email"), QStringLiteral("Secondary Email"),
                 QStringLiteral("プライマリメールアドレス")},
                {QStringLiteral("Display Name"), QStringLiteral("First Name"), QStringLiteral("Last Name"),
                 QStringLiteral("表示名")}};
    case MailerFormat::Generic:
        break;
    }
    return {{},
            {QStringLiteral("名前"), QStringLiteral("氏名"), QStringLiteral("表示名"), QStringLiteral("name"),
             QStringLiteral("Name"), QStringLiteral("display_name")}};
}

// Matching is deliberately loose: "E-mail 1 - Type" is taken too, and its cells drop out later
// because they are not addresses. A column name occurring twice is listed twice.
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

// Lets unique_ptr close the converter on every return path of decode_cp932.
struct ConverterCloser
{
    void operator()(UConverter* converter) const { ucnv_close(converter); }
};

// Windows-31J, the code page Japanese Windows programs export in; ICU's table for it.
constexpr const char* CP932 = "ibm-943_P15A-2003";

// Strict: any byte sequence the code page does not define fails the whole decoding. ICU's table gives C1
// controls and U+F8F0 to U+F8F3 for single bytes that Windows leaves undefined; those fail as well.
std::optional<QString> decode_cp932(const QByteArray& bytes)
{
    UErrorCode error = U_ZERO_ERROR;
    std::unique_ptr<UConverter, ConverterCloser> converter(ucnv_open(CP932, &error));
    if (U_FAILURE(error))
        return std::nullopt;
    // ICU's default is to substitute a replacement character and carry on; the stop callback turns
    // undefined bytes into an error code instead.
    ucnv_setToUCallBack(converter.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &error);
    if (U_FAILURE(error))
        return std::nullopt;
    // One or two bytes of this code page become one UTF-16 unit, so the byte count is room enough;
    // the 16 extra units hold ICU's terminator. The size limit in read_rows keeps both lengths
    // well within int32_t.
    std::u16string out(size_t(bytes.size()) + 16, u'\0');
    const int32_t length =
        ucnv_toUChars(converter.get(), reinterpret_cast<UChar*>(out.data()), int32_t(out.size()),
                      bytes.constData(), int32_t(bytes.size()), &error);
    if (U_FAILURE(error))
        return std::nullopt;
    QString text = QString::fromUtf16(out.data(), length);
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if ((u >= 0x80 && u <= 0x9f) || (u >= 0xf8f0 && u <= 0xf8f3))
            return std::nullopt;
    }
    return text;
}

std::optional<std::vector<QStringList>> read_rows(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > MAX_CONTACT_FILE_BYTES)
        return std::nullopt;
    // Asks for one byte beyond the limit, so a file that grew after the size check is refused
    // rather than silently cut off.
    const QByteArray bytes = file.read(MAX_CONTACT_FILE_BYTES + 1);
    if (bytes.size() > MAX_CONTACT_FILE_BYTES)
        return std::nullopt;
    try {
        return csv_decode(bytes);
    } catch (const StoreError&) {
        // not UTF-8, or not CSV as UTF-8: the Japanese code page is tried from the start
    }
    // UTF-8 has to be tried first: Japanese text in CP932 is rarely valid UTF-8, but UTF-8 bytes
    // can often be decoded as CP932 into wrong characters.
    const std::optional<QString> text = decode_cp932(bytes);
    if (!text)
        return std::nullopt;
    try {
        return csv_parse(*text);
    } catch (const StoreError&) {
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
    FormatColumns columns = columns_of(format);
    if (format == MailerFormat::Generic)
        columns.addresses = detected_address_columns(header);

    std::vector<Contact> contacts;
    QSet<QString> seen;
    for (auto row = rows->begin() + 1; row != rows->end(); ++row) {
        // Yields an empty string for a column the header lacks and for a row that ends early: with
        // two cells, column index 2 is out of range.
        const auto value = [&](const QString& column) {
            const qsizetype at = index.value(column, -1);
            return at >= 0 && at < row->size() ? trimmed(row->at(at)) : QString();
        };
        QString name;
        // Name parts are not joined: with "Name" empty, "Given Name" alone becomes the contact's
        // name.
        for (const QString& column : columns.names) {
            name = value(column);
            if (!name.isEmpty())
                break;
        }
        // A row with three different addresses gives three contacts sharing one name; a row
        // without a valid address gives none.
        for (const QString& column : columns.addresses) {
            const QString address = value(column);
            if (!is_contact_address(address))
                continue;
            const QString key = address.toLower();
            if (seen.contains(key))
                continue;
            seen.insert(key);
            contacts.push_back({address, name});
        }
    }
    return contacts;
}

} // namespace store
