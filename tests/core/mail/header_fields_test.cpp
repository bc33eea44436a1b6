#include "mail/header_fields.h"
#include "mail/mail_date.h"
#include "mail/mime_decode.h"
#include "mail/rfc2047.h"
#include "support/qt_print.h"
#include "support/test_data.h"

#include <QDateTime>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <gtest/gtest.h>
#include <random>
#include <string>

namespace {

// The header of a block as the MIME parser of the whole-message path reads it.
mail::HeaderFields parser_fields(const QByteArray& block)
{
    const mail::ParsedMessage message(block);
    return {message.header("From"),
            message.header("Subject"),
            message.header("Date"),
            message.header("Message-ID"),
            {}};
}

// The summary the receiver built before the direct reader, written out from the parser's fields.
mail::HeaderSummary parser_summary(const QByteArray& block)
{
    const mail::ParsedMessage message(block);
    mail::HeaderSummary summary;
    std::tie(summary.sender_name, summary.sender_address) =
        mail::split_sender(message.header("From").value_or(QByteArray()));
    summary.subject = mail::decode_header_value(message.header("Subject").value_or(QByteArray()));
    summary.received_at =
        mail::format_received_at(mail::decode_8bit_header(message.header("Date").value_or(QByteArray())));
    return summary;
}

// Two dates of blocks without a readable Date are both the current local time (no offset), taken a
// moment apart.
bool same_date(const QString& a, const QString& b)
{
    if (a == b)
        return true;
    static const QRegularExpression local_now(
        QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d(\\.\\d{6})?$"));
    const QDateTime first = QDateTime::fromString(a, Qt::ISODateWithMs);
    const QDateTime second = QDateTime::fromString(b, Qt::ISODateWithMs);
    return local_now.match(a).hasMatch() && local_now.match(b).hasMatch() &&
           std::abs(first.secsTo(second)) < 600;
}

void expect_same_as_parser(const QByteArray& block)
{
    const mail::HeaderFields direct = mail::read_header_fields(block);
    const mail::HeaderFields parsed = parser_fields(block);
    EXPECT_EQ(direct.from, parsed.from);
    EXPECT_EQ(direct.subject, parsed.subject);
    EXPECT_EQ(direct.date, parsed.date);
    EXPECT_EQ(direct.message_id, parsed.message_id);
    const mail::HeaderSummary summary = mail::decode_header_block(block);
    const mail::HeaderSummary expected = parser_summary(block);
    EXPECT_EQ(summary.sender_address, expected.sender_address);
    EXPECT_EQ(summary.sender_name, expected.sender_name);
    EXPECT_EQ(summary.subject, expected.subject);
    EXPECT_TRUE(same_date(summary.received_at, expected.received_at))
        << summary.received_at.toStdString() << " / " << expected.received_at.toStdString();
}

// The header block as an IMAP server sends it for BODY[HEADER]: up to and including the empty line.
QByteArray header_block(const QByteArray& raw)
{
    for (const char* end : {"\r\n\r\n", "\n\n"}) {
        const qsizetype at = raw.indexOf(end);
        if (at >= 0)
            return raw.left(at + qsizetype(std::strlen(end)));
    }
    return raw;
}

void expect_corpus_same_as_parser(const QString& directory, QDirIterator::IteratorFlags flags)
{
    QDirIterator it(directory, {"*.eml"}, QDir::Files, flags);
    int count = 0;
    while (it.hasNext()) {
        QFile file(it.next());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
        SCOPED_TRACE(file.fileName().toStdString());
        const QByteArray raw = file.readAll();
        expect_same_as_parser(raw);
        expect_same_as_parser(header_block(raw));
        ++count;
    }
    EXPECT_GT(count, 0);
}

TEST(HeaderFieldsCorpus, real_messages_read_as_the_parser_reads_them)
{
    expect_corpus_same_as_parser(test_support::corpus_dir(), QDirIterator::Subdirectories);
}

TEST(HeaderFieldsCorpus, fixtures_read_as_the_parser_reads_them)
{
    expect_corpus_same_as_parser(test_support::test_data_path(QString()), QDirIterator::NoIteratorFlags);
}

struct BlockCase
{
    const char* name;
    QByteArray block;
    QString sender_address;
    QString sender_name;
    QString subject;
};

const QByteArray LONG_SUBJECT = "Subject: " + QByteArray(300000, 'x') + "\r\n";
const QByteArray MANY_RECEIVED =
    QByteArray("Received: from relay.example.jp by mx.example.jp\r\n").repeated(3000);

// Each row also runs through the MIME parser: both must agree, and the row says what they agree on.
const BlockCase BLOCKS[] = {
    {"no_from", "Subject: s\r\nDate: Mon, 3 Mar 2025 10:00:00 +0900\r\n\r\n", "", "", "s"},
    {"first_of_two_from_fields", "From: a@example.jp\r\nfrom: b@example.jp\r\n\r\n", "a@example.jp", "", ""},
    {"field_names_ignore_case_and_blanks_before_the_colon", "SUBJECT \t: s\r\nfrom:a@example.jp\r\n\r\n",
     "a@example.jp", "", "s"},
    // Two encoded words across a fold are one word; the name's fold is kept in the raw value.
    {"folded_encoded_words",
     "From: =?UTF-8?B?5bGx55Sw?=\r\n\t<yamada@example.jp>\r\nSubject: =?UTF-8?B?5pel5pys?=\r\n "
     "=?UTF-8?B?6Kqe?=\r\n\r\n",
     "yamada@example.jp", u"山田"_qs, u"日本語"_qs},
    // A folded plain Subject keeps its line break and the continuation's blank.
    {"folded_plain_subject", "Subject: one\r\n two\r\n\r\n", "", "", "one\r\n two"},
    {"raw_utf8", "From: \xe5\xb1\xb1\xe7\x94\xb0 <yamada@example.jp>\nSubject: \xe6\x97\xa5\xe6\x9c\xac\n\n",
     "yamada@example.jp", u"山田"_qs, u"日本"_qs},
    // Raw Shift_JIS is no UTF-8: one Latin-1 character per byte.
    {"raw_shift_jis", "Subject: \x93\xfa\x96\x7b\r\n\r\n", "", "", u"\u0093\u00fa\u0096{"_qs},
    {"iso_2022_jp_without_encoded_word", "Subject: \x1b$BF|K\\\x1b(B\r\n\r\n", "", "", u"日本"_qs},
    {"iso_2022_jp_encoded_word",
     "From: =?ISO-2022-JP?B?GyRCOzNFRBsoQg==?= <yamada@example.jp>\r\nSubject: "
     "=?iso-2022-jp?B?GyRCRnxLXBsoQg==?=\r\n\r\n",
     "yamada@example.jp", u"山田"_qs, u"日本"_qs},
    {"quoted_pairs_in_the_name", "From: \"Taro \\\"T\\\" <t@x.example>\" <taro@example.jp>\r\n\r\n",
     "taro@example.jp", "Taro \\\"T\\\" <t@x.example>", ""},
    {"address_with_a_comment", "From: taro@example.jp (Taro <boss@example.jp>)\r\n\r\n",
     "taro@example.jp (Taro <boss@example.jp>)", "", ""},
    {"group_without_angle_address", "From: Team: a@example.jp, b@example.jp;\r\n\r\n",
     "Team: a@example.jp, b@example.jp;", "", ""},
    {"empty_from_and_subject", "From:\r\nSubject:\r\n\r\n", "", "", ""},
    {"no_empty_line_at_the_end", "From: a@example.jp\r\nSubject: s", "a@example.jp", "", "s"},
    {"continuation_cut_off_at_the_end", "From: a@example.jp\r\nSubject: s\r\n t", "a@example.jp", "",
     "s\r\n t"},
    {"nothing_after_the_empty_line_is_read", "Subject: s\r\n\r\nFrom: a@example.jp\r\n", "", "", "s"},
    {"a_lone_cr_line_ends_the_block", "Subject: s\n\r\nFrom: a@example.jp\n", "", "", "s"},
    // The parser keeps values as C strings: a NUL ends the value, not the line or the block.
    {"nul_in_a_value", QByteArray("Subject: a\0b\r\n c\r\nFrom: x@example.jp\0 <y@example.jp>\r\n\r\n", 50),
     "x@example.jp", "", "a"},
    {"nul_line_is_dropped", QByteArray("Subject: s\r\n\0From: a@example.jp\r\n\r\n", 35), "", "", "s"},
    {"very_long_header", LONG_SUBJECT + MANY_RECEIVED + "From: a@example.jp\r\n\r\n", "a@example.jp", "",
     QString(300000, u'x')},
    {"bare_cr_line_ends", "From: a@example.jp\rSubject: s\r\r", "a@example.jp", "", "s"},
    // With any LF present a CR is part of the line.
    {"bare_cr_beside_lf", "From: a@example.jp\rSubject: s\n\n", "a@example.jp\rSubject: s", "", ""},
    {"byte_order_mark_and_blank_start", "\xef\xbb\xbf\r\n  From: a@example.jp\r\n\r\n", "a@example.jp", "",
     ""},
    {"mbox_separators_before_the_first_field",
     "From someone@example.jp Mon Mar  3 10:00:00 2025\n>From other\nFrom: a@example.jp\n\n", "a@example.jp",
     "", ""},
    {"blank_led_colon_after_a_separator_begins_the_fields",
     "From someone Mon Mar\n\t:00:00 2025\r\nnot a field\r\n\tmore\r\nFrom: a@example.jp\r\n\r\n",
     "a@example.jp", "", ""},
    {"blank_led_colon_at_the_start_is_no_field", " : v\r\nFrom: a@example.jp\r\n\r\n", "", "", ""},
    {"a_line_without_colon_is_dropped_with_its_continuation",
     "Received: x\r\nnot a field\r\n From: hidden@example.jp\r\nFrom: a@example.jp\r\n\r\n", "a@example.jp",
     "", ""},
    {"control_byte_in_a_name_drops_the_line", "X: 1\r\nFr\x01om: b@example.jp\r\nFrom: a@example.jp\r\n\r\n",
     "a@example.jp", "", ""},
    {"eight_bit_name_is_a_field", "Fr\xc3\xb6m: b@example.jp\r\nFrom: a@example.jp\r\n\r\n", "a@example.jp",
     "", ""},
    {"empty_name_after_the_first_field",
     "X: 1\r\n: v\r\n From: hidden@example.jp\r\nFrom: a@example.jp\r\n\r\n", "a@example.jp", "", ""},
    // What the parser takes for no header at all: nothing is read.
    {"first_line_no_field", "garbage\r\nFrom: a@example.jp\r\n\r\n", "", "", ""},
    {"first_name_empty", ": v\r\nFrom: a@example.jp\r\n\r\n", "", "", ""},
    {"continuation_before_any_field", "From x\r\n more\r\nFrom: a@example.jp\r\n\r\n", "", "", ""},
    {"name_cut_off_at_the_end", "From: a@example.jp\r\nSubject: s\r\nX-Trailer ", "", "", ""},
    {"empty", "", "", "", ""},
};

void PrintTo(const BlockCase& row, std::ostream* os)
{
    *os << row.name;
}

class HeaderBlock : public testing::TestWithParam<BlockCase>
{
};

TEST_P(HeaderBlock, reads_as_the_parser_reads_it)
{
    const BlockCase& row = GetParam();
    expect_same_as_parser(row.block);
    const mail::HeaderSummary summary = mail::decode_header_block(row.block);
    EXPECT_EQ(summary.sender_address, row.sender_address);
    EXPECT_EQ(summary.sender_name, row.sender_name);
    EXPECT_EQ(summary.subject, row.subject);
}

INSTANTIATE_TEST_SUITE_P(HeaderFields, HeaderBlock, testing::ValuesIn(BLOCKS),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(HeaderFields, date_is_read_from_the_first_date_field)
{
    const QByteArray block =
        "Date: Mon, 3 Mar 2025 10:00:00\r\n (JST) +0900\r\nDate: 1 Jan 2000 00:00 Z\r\n\r\n";
    EXPECT_EQ(mail::read_header_fields(block).date, "Mon, 3 Mar 2025 10:00:00\r\n (JST) +0900");
    EXPECT_EQ(mail::decode_header_block(block).received_at, "2025-03-03T10:00:00+09:00");
}

// The parser gives up on a name longer than its read buffer and loses every field; the direct reader
// has no such limit and keeps them.
TEST(HeaderFields, a_name_longer_than_the_parser_buffer_keeps_the_fields)
{
    const QByteArray block = "X: 1\r\n" + QByteArray(20000, 'N') + ": v\r\nFrom: a@example.jp\r\n\r\n";
    EXPECT_EQ(mail::read_header_fields(block).from, "a@example.jp");
}

// Blocks put together at random from lines that sit on the reader's decisions (field or not, blank,
// continuation, separators, CR, NUL, the end of the bytes) must read field for field as the parser reads
// them. The seed is fixed so that a failure repeats.
TEST(HeaderFields, generated_blocks_read_as_the_parser_reads_them)
{
    const QByteArray pieces[] = {
        "From: a@example.jp",
        "from:b@example.jp",
        "Subject: s",
        "SUBJECT\t: t",
        "Date: 3 Mar 2025 10:00 +0900",
        "X: 1",
        " continued",
        "\tcontinued",
        " ",
        "",
        "\r",
        "\r\r",
        "garbage",
        "garbage line",
        "From someone",
        ">From someone",
        ": empty name",
        "A B: c",
        QByteArray("N\0ul: v", 7),
        QByteArray("Subject: a\0b", 12),
        QByteArray("\0", 1),
        "Fr\x01om: c@example.jp",
        "\xc3\xa4: v",
        "Name",
        "Name  ",
        "x\rFrom: d@example.jp",
        "\rFrom: d@example.jp",
        "\x0b continued",
        "\x0c",
        "\x7f"
        "X: 1",
        "\xef\xbb\xbf"
        "From: f@example.jp",
        "Subject:",
        "Date:\t",
        "=?UTF-8?B?5bGx55Sw?= <e@example.jp>",
    };
    const char* const ends[] = {"\r\n", "\n", "\r\n", "\n", "\r"};
    std::mt19937 random(20251221);
    for (int n = 0; n < 20000; ++n) {
        QByteArray block;
        const int lines = 1 + int(random() % 8);
        for (int i = 0; i < lines; ++i) {
            block += pieces[random() % std::size(pieces)];
            if (i + 1 < lines || random() % 3 != 0)
                block += ends[random() % std::size(ends)];
        }
        const mail::HeaderFields direct = mail::read_header_fields(block);
        const mail::HeaderFields parsed = parser_fields(block);
        ASSERT_EQ(direct.from, parsed.from) << block.toPercentEncoding().toStdString();
        ASSERT_EQ(direct.subject, parsed.subject) << block.toPercentEncoding().toStdString();
        ASSERT_EQ(direct.date, parsed.date) << block.toPercentEncoding().toStdString();
    }
}

} // namespace

// The Message-ID keys the memory of refused mail across a renumbered mailbox: a folded value, spaces
// around it and a second field must not give one message two keys.
TEST(HeaderFields, message_id_is_the_first_field_without_its_blanks)
{
    const struct
    {
        QByteArray block;
        QString id;
    } rows[] = {
        {"Message-ID: <a1@example.jp>\r\n\r\n", QStringLiteral("<a1@example.jp>")},
        {"message-id:\r\n  <a1@example.jp> \r\nMessage-ID: <b2@example.jp>\r\n\r\n",
         QStringLiteral("<a1@example.jp>")},
        {"From: a@example.jp\r\n\r\n", QString()},
        {"Message-ID:   \r\n\r\n", QString()},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(mail::decode_header_block(row.block).message_id, row.id) << row.block.toStdString();
        expect_same_as_parser(row.block);
    }
}
