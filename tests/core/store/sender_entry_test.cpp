// Whitelist entries as users type and files give them: width folding of what a Japanese input method
// produces, the refusal of text that is no entry, letter case in duplicates, and addresses that a domain
// entry already permits (which must not pull the sender's mail out of the domain's folder).
#include "store/folders.h"
#include "store/permissions.h"
#include "store/routing.h"
#include "store/sender_entry.h"
#include "store/sender_filter.h"
#include "support/mail_rows.h"
#include "support/store_rows.h"
#include "support/temp_data_dir.h"

#include <QFile>
#include <gtest/gtest.h>

namespace {

using store::EntryKind;

struct ParseCase
{
    const char* name;
    QString typed;
    EntryKind kind;
    QString entry;
};

const ParseCase PARSE_CASES[] = {
    {"full_width_at", QStringLiteral("＠photo-club.example"), EntryKind::Domain,
     QStringLiteral("@photo-club.example")},
    {"full_width_letters", QStringLiteral("ｔａｒｏ＠ｐｈｏｔｏ．ｅｘａｍｐｌｅ"), EntryKind::Address,
     QStringLiteral("taro@photo.example")},
    {"spaces_and_ideographic_space", QStringLiteral(" \u3000taro@photo.example\u3000 "), EntryKind::Address,
     QStringLiteral("taro@photo.example")},
    // Matching ignores case; what is stored stays as written.
    {"mixed_case", QStringLiteral("Taro@Photo.Example"), EntryKind::Address,
     QStringLiteral("Taro@Photo.Example")},
    {"bare_domain_is_offered_with_at", QStringLiteral("univ-alumni.example"), EntryKind::BareDomain,
     QStringLiteral("@univ-alumni.example")},
    {"full_width_bare_domain", QStringLiteral("ｕｎｉｖ－ａｌｕｍｎｉ．ｅｘａｍｐｌｅ"),
     EntryKind::BareDomain, QStringLiteral("@univ-alumni.example")},
    {"plus_and_dots_in_local_part", QStringLiteral("taro.y+news@photo.example"), EntryKind::Address,
     QStringLiteral("taro.y+news@photo.example")},
    // What the domain prompt stored before: its own "@" in front of the input method's "＠".
    {"half_and_full_width_at", QStringLiteral("@＠photo-club.example"), EntryKind::Invalid,
     QStringLiteral("@@photo-club.example")},
    {"single_word", QStringLiteral("taro"), EntryKind::Invalid, QStringLiteral("taro")},
    {"space_inside", QStringLiteral("taro @photo.example"), EntryKind::Invalid,
     QStringLiteral("taro @photo.example")},
    {"display_name_form", QStringLiteral("Taro <taro@photo.example>"), EntryKind::Invalid,
     QStringLiteral("Taro <taro@photo.example>")},
    {"two_at_signs", QStringLiteral("a@b@photo.example"), EntryKind::Invalid,
     QStringLiteral("a@b@photo.example")},
    {"empty_domain", QStringLiteral("taro@"), EntryKind::Invalid, QStringLiteral("taro@")},
    {"at_alone", QStringLiteral("＠"), EntryKind::Invalid, QStringLiteral("@")},
    {"empty_label", QStringLiteral("@photo..example"), EntryKind::Invalid, QStringLiteral("@photo..example")},
    {"blank", QStringLiteral("\u3000 \t"), EntryKind::Blank, QString()},
};

void PrintTo(const ParseCase& row, std::ostream* out)
{
    *out << row.name;
}

class TypedEntry : public testing::TestWithParam<ParseCase>
{
};

TEST_P(TypedEntry, is_normalised_or_refused)
{
    const store::ParsedEntry parsed = store::parse_entry(GetParam().typed);
    EXPECT_EQ(parsed.kind, GetParam().kind);
    EXPECT_EQ(parsed.entry.toStdString(), GetParam().entry.toStdString());
}

INSTANTIATE_TEST_SUITE_P(Store, TypedEntry, testing::ValuesIn(PARSE_CASES),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(SenderEntry, refusal_names_the_normalised_text)
{
    EXPECT_EQ(store::invalid_entry_text(QStringLiteral("ｔａｒｏ")),
              QStringLiteral("「taro」はメールアドレス（例: taro@example.co.jp）でも、「@」から始まるドメイン"
                             "（例: @example.co.jp）でもありません。"));
}

class SenderEntries : public test_support::StoreTest
{
};

// What the store keeps of an entry and its name, and that the stored entry then permits the sender the
// user meant: an entry stored in full width never matched anyone.
TEST_F(SenderEntries, stored_entries_are_normalised_and_match)
{
    struct Case
    {
        const char* name;
        QString address;
        QString display_name;
        QString stored;
        QString stored_name;
        QString permitted_sender;
    };
    const Case cases[] = {
        {"full_width_domain", QStringLiteral("＠photo-club.example"), QString(),
         QStringLiteral("@photo-club.example"), QString(), QStringLiteral("member@photo-club.example")},
        {"full_width_address", QStringLiteral("ｔａｒｏ＠ｐｈｏｔｏ．ｅｘａｍｐｌｅ"), QStringLiteral("太郎"),
         QStringLiteral("taro@photo.example"), QStringLiteral("太郎"), QStringLiteral("TARO@photo.example")},
        // Half-width katakana in a name is the user's writing, not input to fold.
        {"half_width_katakana_name", QStringLiteral("\u3000kana@photo.example "), QStringLiteral(" ﾀﾛｳ "),
         QStringLiteral("kana@photo.example"), QStringLiteral("ﾀﾛｳ"), QStringLiteral("kana@photo.example")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<qint64> id = store::add_whitelist(c.address, c.display_name);
        ASSERT_TRUE(id.has_value());
        std::optional<store::WhitelistEntry> found;
        for (const store::WhitelistEntry& entry : store::get_all_whitelist()) {
            if (entry.id == *id)
                found = entry;
        }
        ASSERT_TRUE(found.has_value());
        EXPECT_EQ(found->address, c.stored);
        EXPECT_EQ(found->display_name.value_or(QString()), c.stored_name);
        EXPECT_TRUE(store::load_sender_filter().permits_address(c.permitted_sender));
    }
}

TEST_F(SenderEntries, an_entry_differing_only_in_letter_case_is_the_same)
{
    const qint64 id = *store::add_whitelist(QStringLiteral("taro@photo.example"));
    EXPECT_EQ(store::add_whitelist(QStringLiteral("TARO@Photo.Example")), std::nullopt);
    EXPECT_EQ(store::add_whitelist(QStringLiteral("ＴＡＲＯ＠ｐｈｏｔｏ．ｅｘａｍｐｌｅ")), std::nullopt);
    EXPECT_EQ(store::get_or_create_whitelist(QStringLiteral("Taro@photo.example")), id);
    EXPECT_EQ(store::get_all_whitelist().size(), 1u);
}

// An older database may hold case variants side by side: the one written exactly as asked is found.
TEST_F(SenderEntries, the_exact_writing_wins_among_old_case_variants)
{
    test_support::insert_whitelist(QStringLiteral("Taro@photo.example"));
    const qint64 exact = test_support::insert_whitelist(QStringLiteral("taro@photo.example"));
    EXPECT_EQ(store::get_or_create_whitelist(QStringLiteral("taro@photo.example")), exact);
}

TEST_F(SenderEntries, covering_domain_entry_prefers_a_domain_with_folder)
{
    const auto entry = [](const char* address, std::optional<qint64> folder) {
        store::WhitelistEntry e;
        e.address = QString::fromUtf8(address);
        e.folder_id = folder;
        return e;
    };
    const std::vector<store::WhitelistEntry> whitelist = {entry("@example.jp", std::nullopt),
                                                          entry("@photo.example.jp", 7),
                                                          entry("taro@example.jp", 3), entry("@other.jp", 9)};
    struct Case
    {
        const char* address;
        std::optional<QString> domain;
    };
    const Case cases[] = {
        {"hanako@example.jp", QStringLiteral("@example.jp")},
        {"taro@photo.example.jp", QStringLiteral("@photo.example.jp")},
        {"ＨＡＮＡＫＯ＠ＭＡＩＬ．ＯＴＨＥＲ．ＪＰ", QStringLiteral("@other.jp")},
        {"someone@xother.jp", std::nullopt},
        // A domain entry itself is no exact entry: it outranks nothing.
        {"@sub.other.jp", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        const std::optional<store::WhitelistEntry> found =
            store::covering_domain_entry(QString::fromUtf8(c.address), whitelist);
        EXPECT_EQ(found ? std::optional<QString>(found->address) : std::nullopt, c.domain);
    }
}

// The fault: a contact of a domain that has a folder was added as an exact entry without folder, which
// outranks the domain entry, so the next re-sort moved that person's mail, old and new, to 未分類.
TEST_F(SenderEntries, an_exact_entry_under_a_domain_takes_the_domains_folder)
{
    const qint64 club = store::create_folder(QStringLiteral("写真部"));
    const qint64 work = store::create_folder(QStringLiteral("仕事"));
    store::add_sender_to_folder(QStringLiteral("@photo.example"), QString(), club);
    test_support::insert_account(QStringLiteral("me@example.jp"));
    const qint64 old_mail =
        test_support::insert_mail({.sender_address = QStringLiteral("taro@photo.example")});
    store::reroute_all_mails();
    ASSERT_EQ(test_support::folder_of_mail(old_mail), club);

    struct Case
    {
        const char* name;
        std::function<std::optional<qint64>()> add;
        std::optional<qint64> folder;
    };
    const std::vector<Case> cases = {
        {"contact import", [] { return store::add_whitelist(QStringLiteral("taro@photo.example")); }, club},
        {"permit without folder",
         [] { return store::allow_pending_sender(QStringLiteral("Hanako@Photo.example"), QString(), {}); },
         club},
        // A folder chosen for the sender is the user's decision over the domain's.
        {"permit into a folder",
         [&] { return store::add_sender_to_folder(QStringLiteral("jiro@photo.example"), QString(), work); },
         work},
        {"outside the domain", [] { return store::add_whitelist(QStringLiteral("boss@corp.example")); },
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<qint64> id = c.add();
        ASSERT_TRUE(id.has_value());
        EXPECT_EQ(store::get_whitelist_folder(*id), c.folder);
    }
    store::reroute_all_mails();
    EXPECT_EQ(test_support::folder_of_mail(old_mail), club);
    EXPECT_EQ(store::determine_folder_for_mail(QStringLiteral("taro@photo.example"), QString(), QString()),
              club);
}

// A settings import of an older build stored entries as the file gave them, blanks around included.
TEST_F(SenderEntries, an_old_untrimmed_domain_row_still_lends_its_folder)
{
    const qint64 club = store::create_folder(QStringLiteral("写真部"));
    test_support::insert_whitelist(QStringLiteral("\u3000 @photo.example\t"), std::nullopt, club);
    const std::optional<qint64> taro = store::add_whitelist(QStringLiteral("taro@photo.example"));
    ASSERT_TRUE(taro.has_value());
    EXPECT_EQ(store::get_whitelist_folder(*taro), club);
}

TEST_F(SenderEntries, an_existing_exact_entry_keeps_its_own_folder)
{
    const qint64 club = store::create_folder(QStringLiteral("写真部"));
    const qint64 family = store::create_folder(QStringLiteral("家族"));
    const qint64 taro = *store::add_sender_to_folder(QStringLiteral("taro@photo.example"), QString(), family);
    store::add_sender_to_folder(QStringLiteral("@photo.example"), QString(), club);
    EXPECT_EQ(store::add_sender_to_folder(QStringLiteral("taro@photo.example"), QStringLiteral("太郎"), {}),
              taro);
    EXPECT_EQ(store::get_whitelist_folder(taro), family);
}

// Excel on Japanese Windows saves CSV in CP932: アドレス/ドメイン,表示名 / ＠photo-club.example,写真部 /
// ｈａｎａｋｏ＠ｅｘａｍｐｌｅ．ｊｐ,花子 / takahashi@example.jp,髙橋① / univ-alumni.example,同窓会.
const QByteArray WHITELIST_CP932 = QByteArray::fromHex(
    "83418368838c83582f83688381834383932c955c8ea696bc0d0a819770686f746f2d636c75622e6578616d706c652c8eca90"
    "5e95940d0a82888281828e8281828b828f8197828582988281828d8290828c82858144828a82902c89d48e710d0a74616b61"
    "6861736869406578616d706c652e6a702ceee08bb487400d0a756e69762d616c756d6e692e6578616d706c652c93af918b89"
    "ef0d0a");

TEST_F(SenderEntries, a_cp932_whitelist_file_is_read_and_bare_domains_are_refused)
{
    const QString path = m_data.file(QStringLiteral("whitelist.csv"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(WHITELIST_CP932);
    file.close();

    const store::CsvImportResult result = store::import_whitelist_csv(path);
    EXPECT_EQ(result.added, 3);
    EXPECT_EQ(result.skipped, 0);
    EXPECT_EQ(result.refused, QStringList{QStringLiteral("univ-alumni.example")});
    QStringList stored;
    for (const store::WhitelistEntry& entry : store::get_all_whitelist())
        stored.append(entry.address + u'=' + entry.display_name.value_or(QString()));
    EXPECT_EQ(stored, (QStringList{QStringLiteral("@photo-club.example=写真部"),
                                   QStringLiteral("hanako@example.jp=花子"),
                                   QStringLiteral("takahashi@example.jp=髙橋①")}));
}

} // namespace
