// Reading contact exports of other mail programs: the real formats (a Japanese Outlook export in CP932,
// an English one in UTF-8 with a byte-order mark, Google, Thunderbird, a generic file), the strictness of
// both decodings and of the CSV, the whole-value address pattern, and the size limit.
#include "store/mailer_contacts.h"
#include "support/qt_print.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace store {
void PrintTo(const Contact& contact, std::ostream* out)
{
    *out << '{' << contact.address.toStdString() << ", " << contact.name.toStdString() << '}';
}
} // namespace store

namespace {

using store::Contact;
using store::MailerFormat;

// Japanese Outlook export as Windows writes it, in CP932: 名前,氏名,表示名,名,電子メール アドレス,
// 電子メール 2 アドレス; rows for 山田 太郎 with two addresses, one named only in "名" (鈴木), and 髙橋①,
// whose characters exist only in the Windows extensions of Shift_JIS.
const QByteArray OUTLOOK_JA_CP932 = QByteArray::fromHex(
    "96bc914f2c8e8196bc2c955c8ea696bc2c96bc2c93648e718381815b838b2083418368838c83582c93648e718381815b838b"
    "20322083418368838c83580d0a8e5293632091be98592c2c2c2c7461726f406578616d706c652e636f2e6a702c7461726f2e"
    "79616d616461406578616d706c652e636f6d0d0a2c2c2c97e996d82c73757a756b69406578616d706c652e6a702c0d0aeee0"
    "8bb487402c2c2c2c74616b616861736869406578616d706c652e6f72672c0d0a");
// 名前,メールアドレス / 佐藤,sato@example.jp in CP932: its header is not valid UTF-8.
const QByteArray GENERIC_JA_CP932 = QByteArray::fromHex(
    "96bc914f2c8381815b838b83418368838c83580d0a8db293a12c7361746f406578616d706c652e6a700d0a");

struct FileCase
{
    const char* name;
    QByteArray bytes;
    MailerFormat format;
    std::vector<Contact> contacts;
};

Contact contact(const char* address, const char* name = "")
{
    return {QString::fromUtf8(address), QString::fromUtf8(name)};
}

const FileCase FILES[] = {
    {"outlook_japanese_cp932",
     OUTLOOK_JA_CP932,
     MailerFormat::Outlook,
     {contact("taro@example.co.jp", "山田 太郎"), contact("taro.yamada@example.com", "山田 太郎"),
      contact("suzuki@example.jp", "鈴木"), contact("takahashi@example.org", "髙橋①")}},
    {"outlook_english_utf8_bom",
     "\xEF\xBB\xBF"
     "First Name,Last Name,E-mail Address,E-mail 2 Address\r\nJohn,Smith,john@example.com,\r\n",
     MailerFormat::Outlook,
     {contact("john@example.com", "John")}},
    {"google",
     "Name,Given Name,Family Name,E-mail 1 - Value,E-mail 2 - Value\n"
     "Alice Example,Alice,Example,alice@example.com,alice.work@example.net\n,Bob,,bob@example.com,\n",
     MailerFormat::Gmail,
     {contact("alice@example.com", "Alice Example"), contact("alice.work@example.net", "Alice Example"),
      contact("bob@example.com", "Bob")}},
    {"thunderbird",
     "First Name,Last Name,Display Name,Primary Email,Secondary Email\n"
     "Carol,King,Carol King,carol@example.org,carol2@example.org\n,,,noname@example.org,\n",
     MailerFormat::Thunderbird,
     {contact("carol@example.org", "Carol King"), contact("carol2@example.org", "Carol King"),
      contact("noname@example.org")}},
    // "Mail" and "Backup E-Mail" speak of mail; "Contact" does not.
    {"generic_detects_mail_columns",
     "Contact,Mail,Backup E-Mail,name\nx@example.com,dave@example.com,dave.backup@example.com,Dave\n",
     MailerFormat::Generic,
     {contact("dave@example.com", "Dave"), contact("dave.backup@example.com", "Dave")}},
    {"generic_cp932_header", GENERIC_JA_CP932, MailerFormat::Generic, {contact("sato@example.jp", "佐藤")}},
    {"quoted_line_break_and_quotes",
     "Name,Email Address\n\"Line one\nLine two\",multi@example.com\n\"Say \"\"hi\"\"\",quote@example.com\n",
     MailerFormat::Outlook,
     {contact("multi@example.com", "Line one\nLine two"), contact("quote@example.com", "Say \"hi\"")}},
    // The first writing wins, with the name of its row.
    {"same_address_in_two_cases",
     "Name,Email Address\nFirst,Same@Example.com\nSecond,same@example.COM\n",
     MailerFormat::Outlook,
     {contact("Same@Example.com", "First")}},
    {"short_row_and_padded_value",
     "Name,E-mail Address,E-mail 2 Address\nShort,  short@example.com \u3000\n",
     MailerFormat::Outlook,
     {contact("short@example.com", "Short")}},
    {"repeated_column_takes_the_later",
     "Email Address,Email Address\nfirst@example.com,second@example.com\n",
     MailerFormat::Outlook,
     {contact("second@example.com")}},
    {"invalid_addresses_are_left_out",
     "Name,Email Address\nTaro,Taro <taro@example.com>\nOne,a@example.c\n"
     "Two,\"a@example.com\nb@example.com\"\nOk,ok@sub.example.com\n",
     MailerFormat::Outlook,
     {contact("ok@sub.example.com", "Ok")}},
    // Full width as an input method writes it is folded; a name is taken as written, half-width kana too.
    {"full_width_address_is_folded",
     "Name,Email Address\nWide,ｔａｒｏ@example.com\nｶﾅ,ｈａｎａｋｏ＠ｅｘａｍｐｌｅ．ｊｐ\n",
     MailerFormat::Outlook,
     {contact("taro@example.com", "Wide"), contact("hanako@example.jp", "ｶﾅ")}},
    // A Japanese Outlook export: 姓 before 名; an address's own 表示名 column names it when filled.
    {"outlook_japanese_family_name_first",
     "姓,名,電子メール アドレス,電子メール 表示名,電子メール 2 アドレス,電子メール 2 表示名\n"
     "山田,太郎,taro@example.jp,,taro@home.example,たろう（自宅）\n"
     "佐藤,,sato@example.jp,,,\n"
     ",花子,hanako@example.jp,Hanako Suzuki,,\n",
     MailerFormat::Outlook,
     {contact("taro@example.jp", "山田 太郎"), contact("taro@home.example", "たろう（自宅）"),
      contact("sato@example.jp", "佐藤"), contact("hanako@example.jp", "Hanako Suzuki")}},
    // Google Contacts joins the addresses of one kind with " ::: ".
    {"google_joined_addresses",
     "Name,E-mail 1 - Type,E-mail 1 - Value,E-mail 2 - Value\n"
     "Alice,* Home ::: Work,alice@example.com ::: alice@work.example ::: not an address,"
     "alice@example.com:::ALICE@third.example\n",
     MailerFormat::Gmail,
     {contact("alice@example.com", "Alice"), contact("alice@work.example", "Alice"),
      contact("ALICE@third.example", "Alice")}},
    // The Outlook columns are not in a Thunderbird file: the user is asked to try another format.
    {"columns_of_another_format", "Primary Email\ncarol@example.org\n", MailerFormat::Outlook, {}},
    {"header_only", "Name,Email Address\r\n", MailerFormat::Outlook, {}},
    {"empty_file", "", MailerFormat::Generic, {}},
    // A quote left open would swallow the rest of the file: nothing is taken.
    {"unterminated_quote",
     "Name,Email Address\nOk,ok@example.com\n\"Open,a@example.com\n",
     MailerFormat::Outlook,
     {}},
    // Neither UTF-8 nor CP932 (0x80 and 0xFF are undefined there): no text with replacement characters.
    {"neither_encoding",
     "Name,Email Address\nA\x80,a@example.com\nB\xFF,b@example.com\n",
     MailerFormat::Outlook,
     {}},
};

class MailerContactFile : public testing::TestWithParam<FileCase>
{
};

TEST_P(MailerContactFile, yields_its_contacts)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("contacts.csv"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(GetParam().bytes);
    file.close();
    EXPECT_EQ(store::parse_csv(path, GetParam().format), GetParam().contacts);
}

INSTANTIATE_TEST_SUITE_P(Store, MailerContactFile, testing::ValuesIn(FILES),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(MailerContacts, a_cp932_export_is_not_taken_as_utf8)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("ja.csv"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(OUTLOOK_JA_CP932);
    file.close();
    for (const Contact& found : store::parse_csv(path, MailerFormat::Outlook))
        EXPECT_FALSE(found.name.contains(QChar(0xFFFD))) << found.name.toStdString();
}

TEST(MailerContacts, a_missing_or_oversized_file_gives_nothing)
{
    QTemporaryDir dir;
    EXPECT_TRUE(store::parse_csv(dir.filePath(QStringLiteral("missing.csv")), MailerFormat::Generic).empty());

    // One long note fills the file up to the limit exactly.
    const QByteArray good("Mail,Note\nbig@example.com,");
    const QString path = dir.filePath(QStringLiteral("big.csv"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(good);
    file.write(QByteArray(int(store::MAX_CONTACT_FILE_BYTES - good.size()), 'x'));
    file.flush();
    EXPECT_EQ(store::parse_csv(path, MailerFormat::Generic),
              std::vector<Contact>{contact("big@example.com")});
    file.write("x"); // one byte over the limit
    file.close();
    EXPECT_TRUE(store::parse_csv(path, MailerFormat::Generic).empty());
}

TEST(MailerContacts, format_names_in_their_order)
{
    QStringList names;
    for (MailerFormat format : store::MAILER_FORMATS)
        names.append(store::mailer_format_name(format));
    EXPECT_EQ(names,
              (QStringList{QStringLiteral("Outlook（連絡先エクスポート）"),
                           QStringLiteral("Gmail（Google コンタクト）"),
                           QStringLiteral("Thunderbird（連絡先）"), QStringLiteral("汎用CSV（自動検出）")}));
}

} // namespace
