/*
 * Checks how raw mail bytes become the sender, subject, date, body text, HTML and attachments a
 * user sees. Much of it is table driven: a row struct holds a name, an input and the expected
 * result, and one TEST_P body runs each row, so a new case is usually just a new row. Some
 * functions take a ParsedMessage, while others take the raw bytes, and the tests call each in its
 * own form. Small handwritten messages come first, then broken or huge input, then real messages
 * from a corpus on disk, and last a run on several threads. The tests keep no changing state
 * between them, so their order does not matter.
 */
#include "mail/mail_date.h"
#include "mail/mime_decode.h"
#include "support/log_capture.h"
#include "support/qt_print.h"
#include "support/test_data.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <algorithm>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

using mail::Attachment;
using mail::ParsedMessage;

namespace {

// Messages in the tables are written with LF; mail on the wire has CRLF.
QByteArray crlf(QByteArray text)
{
    // A CR goes before every LF, even one that already has a CR, so text that is already CRLF must
    // not pass through here. The cr_cr_lf rows apply a second replacement on purpose to get CR CR
    // LF. The parameter is a copy, so the caller's bytes stay as they were.
    return text.replace("\n", "\r\n");
}

QByteArray fixture(const char* name)
{
    return test_support::test_data(QString::fromUtf8(name));
}

// Input here is a From value that is already decoded text, hence QString; SenderCase below holds
// the raw bytes of the field instead.
struct AddressCase
{
    const char* name;
    QString from;
    QString display_name;
    QString address;
};

const AddressCase EXTRACT_CASES[] = {
    {"quoted_name_with_comma", "\"Yamada, Taro\" <taro@example.jp>", "Yamada, Taro", "taro@example.jp"},
    {"address_with_comment_is_whole_text", "taro@example.jp (Taro)", "", "taro@example.jp (Taro)"},
    {"bare_address", "  taro@example.jp ", "", "taro@example.jp"},
    {"empty_brackets_skipped", "x <> <a@b.jp>", "x <>", "a@b.jp"},
    {"text_after_bracket_ignored", "Taro <t@example.jp> extra", "Taro", "t@example.jp"},
    {"many_quotes_stripped_inner_space_kept", "\"\" Taro \"\" <t@example.jp>", " Taro ", "t@example.jp"},
    {"address_without_at_accepted", "Name <local>", "Name", "local"},
    {"empty", "", "", ""},
};

// The empty class only gives the suite its name and parameter type. Together with the
// instantiation prefix and the row name it forms test names such as
// MimeDecode/ExtractAddress.splits_decoded_from/bare_address, which is what a test filter has to
// match.
class ExtractAddress : public testing::TestWithParam<AddressCase>
{
};

TEST_P(ExtractAddress, splits_decoded_from)
{
    // The result holds the name first and the address second, the same order as split_sender
    // returns.
    const auto [name, address] = mail::extract_address(GetParam().from);
    EXPECT_EQ(name, GetParam().display_name);
    EXPECT_EQ(address, GetParam().address);
}

// The lambda turns the row name into the last part of the test name. GoogleTest accepts only
// letters, digits and underscores there and stops on duplicates, so row names must be unique
// within their table and hold no blanks or dashes. The same holds for the other tables below.
INSTANTIATE_TEST_SUITE_P(MimeDecode, ExtractAddress, testing::ValuesIn(EXTRACT_CASES),
                         [](const auto& row) { return std::string(row.param.name); });

// The field is kept as bytes because the split has to see brackets, quotes and escape sequences
// before anything is decoded. Once decoded, a bracket that came out of an encoded word could not
// be told from a real one.
struct SenderCase
{
    const char* name;
    QByteArray from;
    QString display_name;
    QString address;
};

const SenderCase SENDER_CASES[] = {
    {"encoded_name", "=?UTF-8?B?5bGx55Sw?= <yamada@example.jp>", u"山田"_qs, "yamada@example.jp"},
    {"quoted_encoded_name", "\"=?ISO-2022-JP?B?GyRCOzNFRBsoQg==?=\" <yamada@example.jp>", u"山田"_qs,
     "yamada@example.jp"},
    {"quoted_name_with_comma", "\"Yamada, Taro\" <taro@example.jp>", "Yamada, Taro", "taro@example.jp"},
    {"address_with_comment", "taro@example.jp (Taro)", "", "taro@example.jp (Taro)"},
    // A quoted name that carries a permitted address must not pose as it.
    {"bracket_inside_quotes_is_name", "\"Boss <boss@company.example>\" <x@evil.example>",
     "Boss <boss@company.example>", "x@evil.example"},
    // The same trick in an encoded word: only the name is decoded, the address comes from the raw value.
    {"bracket_inside_encoded_word_is_name",
     "=?UTF-8?B?Qm9zcyA8Ym9zc0Bjb21wYW55LmV4YW1wbGU+?= <x@evil.example>", "Boss <boss@company.example>",
     "x@evil.example"},
    {"encoded_word_alone_gives_no_address", "=?UTF-8?B?Qm9zcyA8Ym9zc0Bjb21wYW55LmV4YW1wbGU+?=", "",
     "=?UTF-8?B?Qm9zcyA8Ym9zc0Bjb21wYW55LmV4YW1wbGU+?="},
    {"bracket_inside_comment_ignored", "x@evil.example (<boss@company.example>)", "",
     "x@evil.example (<boss@company.example>)"},
    {"escaped_quote_inside_quotes", "\"a \\\" <b@c.example>\" <d@e.example>", "a \\\" <b@c.example>",
     "d@e.example"},
    {"raw_utf8_name", "\xe5\xb1\xb1\xe7\x94\xb0 <yamada@example.jp>", u"山田"_qs, "yamada@example.jp"},
    {"folded", "Taro\r\n <taro@example.jp>", "Taro", "taro@example.jp"},
    // Pre-MIME mail writes the name in raw ISO-2022-JP: the "(" of ESC ( B opens no comment, and the
    // bytes of a double-byte run ("!<" is ー, "!\"" is 、) are no brackets or quotes.
    {"raw_iso_2022_jp_name", "\x1b$B;3EDB@O:\x1b(B <yamada@example.jp>", u"山田太郎"_qs, "yamada@example.jp"},
    {"raw_iso_2022_jp_name_with_syntax_bytes", "\x1b$B%G!<%?!\"\x1b(B <data@example.jp>", u"データ、"_qs,
     "data@example.jp"},
    {"missing", "", "", ""},
};

class SplitSender : public testing::TestWithParam<SenderCase>
{
};

TEST_P(SplitSender, takes_the_address_from_the_raw_value)
{
    const auto [name, address] = mail::split_sender(GetParam().from);
    EXPECT_EQ(name, GetParam().display_name);
    EXPECT_EQ(address, GetParam().address);
}

INSTANTIATE_TEST_SUITE_P(MimeDecode, SplitSender, testing::ValuesIn(SENDER_CASES),
                         [](const auto& row) { return std::string(row.param.name); });

// The message is complete, headers and body, and the expected text is compared exactly, line ends
// included.
struct BodyCase
{
    const char* name;
    QByteArray message;
    QString body;
};

const BodyCase BODY_CASES[] = {
    {"no_charset_is_utf8", crlf("Subject: x\n\n\xe6\x97\xa5\xe6\x9c\xac\n"), u"日本\r\n"_qs},
    {"unknown_8bit_in_capitals_with_space_is_latin1",
     crlf("Content-Type: text/plain; charset=\"UNKNOWN-8BIT \"\n\ncaf\xe9"), u"café"_qs},
    // Plain text stays exactly as decoded: CRLF and surrounding white space kept.
    {"plain_kept_exactly", "Subject: x\r\n\r\n  line 1\r\nline 2\r\n\r\n", "  line 1\r\nline 2\r\n\r\n"},
    {"iso_2022_jp_7bit", crlf("Content-Type: text/plain; charset=ISO-2022-JP\n\n\x1b$B%F%9%H\x1b(B"),
     u"テスト"_qs},
    {"iso_2022_jp_without_charset_sniffed", crlf("Content-Type: text/plain\n\n\x1b$B%F%9%H\x1b(B"),
     u"テスト"_qs},
    {"shift_jis_base64_cp932",
     crlf("Content-Type: text/plain; charset=Shift_JIS\nContent-Transfer-Encoding: base64\n\nh0CHig==\n"),
     u"①㈱"_qs},
    {"euc_jp_quoted_printable",
     crlf("Content-Type: text/plain; charset=euc-jp\nContent-Transfer-Encoding: quoted-printable\n\n"
          "=C6=FC=CB=DC=B8=EC=A4=CE=CB=DC=CA=B8"),
     u"日本語の本文"_qs},
    {"rfc2231_charset_parameter", crlf("Content-Type: text/plain; charset*=us-ascii''shift_jis\n\n\x93\xfa"),
     u"日"_qs},
    {"broken_utf8_replaced",
     crlf("Content-Type: text/plain; charset=utf-8\n\na\xff"
          "b"),
     u"a\uFFFDb"_qs},
    {"base64_junk_characters_skipped", crlf("Content-Transfer-Encoding: base64\n\naGVsbG8gd29y!!bGQ="),
     "hello world"},
    // A final group without its padding still gives its bytes ("a。" is 61 E3 80 82).
    {"base64_unpadded_final_pair",
     crlf("Content-Type: text/plain; charset=utf-8\nContent-Transfer-Encoding: base64\n\nYeOAgg\n"),
     u"a。"_qs},
    {"base64_unpadded_final_triple_across_lines",
     crlf("Content-Type: text/plain; charset=utf-8\nContent-Transfer-Encoding: base64\n\nYWLj\ngII\n"),
     u"ab。"_qs},
    {"base64_lone_final_character_dropped", crlf("Content-Transfer-Encoding: base64\n\nYWJjZ\n"), "abc"},
    {"base64_padding_ends_the_data", crlf("Content-Transfer-Encoding: BASE64\n\naGk=\nIGxhdGVy\n"), "hi"},
    // A Content-Type that is not type/subtype is plain text, its charset still read.
    {"media_type_without_subtype", crlf("Content-Type: text; charset=iso-8859-1\n\ncaf\xe9"), u"café"_qs},
    {"media_type_with_space_instead_of_slash",
     crlf("Content-Type: text plain; charset=shift_jis\n\n\x93\xfa"), u"日"_qs},
    {"media_type_bare_word", crlf("Content-Type: multipart; boundary=b\n\n--b\n\nx\n--b--"),
     "--b\r\n\r\nx\r\n--b--"},
    {"media_type_empty_subtype", crlf("Content-Type: text/; charset=euc-jp\n\n\xc6\xfc"), u"日"_qs},
    {"media_type_with_comment", crlf("Content-Type: text/html (generated); charset=utf-8\n\n<p>a</p>"), "a"},
    {"media_type_empty", crlf("Content-Type: ; charset=utf-8\n\n\xe6\x97\xa5"), u"日"_qs},
    {"media_type_without_subtype_inside_multipart",
     crlf("Content-Type: multipart/mixed; boundary=b\n\n--b\nContent-Type: text; charset=\"euc-kr\"\n"
          "Content-Transfer-Encoding: base64\n\nx9Gx2w\n--b--\n"),
     u"한글"_qs},
    {"doctype_plain_part_after_blank_lines_is_html",
     crlf("Content-Type: text/plain\n\n\n\n<!doctype html><p>one</p><p>two</p>"), "one\n\ntwo"},
    {"html_only_single_part", crlf("Content-Type: text/html\n\n<p>a &amp; b</p>"), "a & b"},
    {"other_type_single_part_gives_nothing", crlf("Content-Type: image/png\n\nxyz"), ""},
    {"whitespace_plain_then_html_yields_html_text",
     crlf("Content-Type: multipart/alternative; boundary=b\n\n--b\nContent-Type: text/plain\n\n \n\n--b\n"
          "Content-Type: text/html\n\n<div>html text</div>\n--b--\n"),
     "html text"},
    {"first_plain_wins_even_after_html",
     crlf("Content-Type: multipart/alternative; boundary=b\n\n--b\nContent-Type: text/html\n\n<p>h</p>\n--b\n"
          "Content-Type: text/plain\n\nfirst\n--b\nContent-Type: text/plain\n\nsecond\n--b--\n"),
     "first"},
    // An attached text file is no body.
    {"attachment_parts_passed_over",
     crlf("Content-Type: multipart/mixed; boundary=b\n\n--b\nContent-Type: text/plain\n"
          "Content-Disposition: attachment; filename=a.txt\n\nfile\n--b\nContent-Type: "
          "text/html\n\n<p>body</p>\n"
          "--b--\n"),
     "body"},
    {"empty_multipart_gives_nothing", crlf("Content-Type: multipart/mixed; boundary=b\n\n--b--\n"), ""},
    {"no_body_at_all", crlf("Subject: header only\n"), ""},
    // A server that stores CRLF files and adds its own CR writes CR CR LF: still one line end each.
    {"cr_cr_lf_line_ends",
     QByteArray(crlf("Subject: s\nContent-Type: text/plain\n\nline 1\nline 2\n")).replace("\n", "\r\n"),
     "line 1\r\nline 2\r\n"},
    {"cr_cr_lf_line_ends_in_multipart",
     QByteArray(
         crlf("Content-Type: multipart/mixed; boundary=b\n\n--b\nContent-Type: text/plain\n\nbody\n--b--\n"))
         .replace("\n", "\r\n"),
     "body"},
    // Trailing blanks on an encoded line are not data: "=" with blanks after it is still a soft break.
    {"quoted_printable_soft_break_with_trailing_blanks",
     crlf("Content-Transfer-Encoding: quoted-printable\n\nab= \ncd=\t \nef=  \t\ngh"), "abcdefgh"},
    {"quoted_printable_trailing_blanks_on_a_hard_line_dropped",
     crlf("Content-Transfer-Encoding: quoted-printable\n\nab \t\ncd=20\nef "), "ab\r\ncd \r\nef"},
    // The first Content-Type counts, as the first From and Subject do.
    {"first_of_two_content_types_counts",
     crlf("Content-Type: text/plain; charset=utf-8\nContent-Type: multipart/mixed; boundary=b\n\nvisible\n"
          "--b\nContent-Type: text/plain\nContent-Disposition: attachment\n\nfile\n--b--\n"),
     "visible\r\n--b\r\nContent-Type: text/plain\r\nContent-Disposition: "
     "attachment\r\n\r\nfile\r\n--b--\r\n"},
    {"first_of_two_content_types_counts_in_a_part",
     crlf("Content-Type: multipart/mixed; boundary=b\n\n--b\nContent-Type: text/plain; charset=iso-8859-1\n"
          "Content-Type: text/html; charset=utf-8\n\ncaf\xe9\n--b--\n"),
     u"café"_qs},
    // The inner part's repeat only shows once the outer header is read by its first Content-Type.
    {"first_of_two_content_types_counts_at_each_level",
     crlf("Content-Type: multipart/mixed; boundary=b\ncontent-type: text/plain\n\n--b\n"
          "Content-Type: text/plain; charset=iso-8859-1\nContent-Type: image/png\n\ncaf\xe9\n--b--\n"),
     u"café"_qs},
};

class PlainBody : public testing::TestWithParam<BodyCase>
{
};

// The parsed message is a temporary that lives until the end of the whole comparison, so the body
// may be read from it within this one expression.
TEST_P(PlainBody, chooses_and_decodes)
{
    EXPECT_EQ(mail::get_plain_body(ParsedMessage(GetParam().message)), GetParam().body);
}

INSTANTIATE_TEST_SUITE_P(MimeDecode, PlainBody, testing::ValuesIn(BODY_CASES),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(MimeDecode, plain_part_inside_attached_message_is_the_body)
{
    // The only text/plain lies inside a forwarded message; the outer message has its own HTML part.
    const QByteArray raw = fixture("forwarded_message_attachment.eml");
    // An attached text file is passed over as a body, but the search does enter an attached
    // message, and a text/plain found there comes before the HTML of the outer message. The same
    // file is used below to show that the attached message is still listed as an attachment.
    EXPECT_EQ(mail::get_plain_body(ParsedMessage(raw)), u"テスト"_qs);
}

// The flag is asked separately from the list of attachments, so both have to follow the same rule:
// the disposition decides, not the file name or the type.
struct FlagCase
{
    const char* name;
    QByteArray message;
    bool has_attachments;
};

// Only the word attachment in Content-Disposition counts. It is compared without regard to case
// and with the blanks around it removed, so "ATTACHMENT ;" is accepted, while an inline image with
// a file name and a PDF with only a name parameter are not. The last row shows that the top-level
// part counts as well, without a multipart around it.
const FlagCase FLAG_CASES[] = {
    {"plain_message", crlf("Subject: x\n\nbody\n"), false},
    // multipart is never an attachment by itself
    {"multipart_mixed_alone_is_no_attachment",
     crlf("Content-Type: multipart/mixed; boundary=b\n\n--b\nContent-Type: text/plain\n\nx\n--b\n"
          "Content-Type: text/html\n\n<p>x</p>\n--b--\n"),
     false},
    {"inline_image_not_counted",
     crlf("Content-Type: multipart/related; boundary=b\n\n--b\nContent-Type: text/html\n\n<img "
          "src=cid:i>\n--b\n"
          "Content-Type: image/png\nContent-Disposition: inline; filename=i.png\n\npng\n--b--\n"),
     false},
    {"file_name_without_disposition_not_counted",
     crlf("Content-Type: multipart/mixed; boundary=b\n\n--b\nContent-Type: text/plain\n\nx\n--b\n"
          "Content-Type: application/pdf; name=a.pdf\n\npdf\n--b--\n"),
     false},
    {"disposition_in_capitals_counts",
     crlf("Content-Type: multipart/mixed; boundary=b\n\n--b\nContent-Type: text/plain\n\nx\n--b\n"
          "Content-Type: application/pdf\nContent-Disposition: ATTACHMENT ; filename=a.pdf\n\npdf\n--b--\n"),
     true},
    {"top_level_attachment", crlf("Content-Type: application/pdf\nContent-Disposition: attachment\n\npdf\n"),
     true},
};

class AttachmentFlag : public testing::TestWithParam<FlagCase>
{
};

TEST_P(AttachmentFlag, counts_only_attachment_dispositions)
{
    EXPECT_EQ(mail::check_has_attachments(ParsedMessage(GetParam().message)), GetParam().has_attachments);
}

INSTANTIATE_TEST_SUITE_P(MimeDecode, AttachmentFlag, testing::ValuesIn(FLAG_CASES),
                         [](const auto& row) { return std::string(row.param.name); });

// Only the headers differ from row to row; the test builds the rest of the message around them.
struct NameCase
{
    const char* name;
    QByteArray headers; // of the attached part
    QString filename;
};

// The encoded filename* comes before plain filename, and filename before the name of Content-Type;
// with no usable name the result is "attachment". Raw bytes are tried as UTF-8 first, because E6
// 97 A5 (日) also has the form of CP932. The bytes E9 2E in "caf\xe9.txt" fit neither and are read
// as Latin-1. In Shift_JIS 表 is 95 5C, and 5C alone is a backslash: read byte by byte, it would
// escape the closing quote and pull "; size=3" into the name.
const NameCase NAME_CASES[] = {
    {"filename_parameter", "Content-Disposition: attachment; filename=\"report.pdf\"", "report.pdf"},
    {"empty_filename_is_attachment", "Content-Disposition: attachment; filename=\"\"", "attachment"},
    {"no_name_is_attachment", "Content-Disposition: attachment", "attachment"},
    {"name_of_content_type_when_no_filename",
     "Content-Type: application/pdf; name=\"=?UTF-8?B?5pel?=.pdf\"\nContent-Disposition: attachment",
     u"日.pdf"_qs},
    {"encoded_word_inside_quotes",
     "Content-Disposition: attachment; filename=\"=?ISO-2022-JP?B?GyRCOzNFRBsoQg==?=.txt\"", u"山田.txt"_qs},
    {"rfc2231_utf8", "Content-Disposition: attachment; filename*=UTF-8''%E6%97%A5%E6%9C%AC.txt",
     u"日本.txt"_qs},
    {"rfc2231_wins_over_plain",
     "Content-Disposition: attachment; filename=\"fallback.txt\"; filename*=UTF-8''%E6%97%A5.txt",
     u"日.txt"_qs},
    {"rfc2231_continuations_unencoded",
     "Content-Disposition: attachment; filename*0=\"long \"; filename*1=\"name.txt\"", "long name.txt"},
    {"rfc2231_shift_jis_cp932", "Content-Disposition: attachment; filename*=shift_jis'ja'%87%40.txt",
     u"①.txt"_qs},
    // The mend: an unknown charset in a name reads as UTF-8 instead of failing.
    {"unknown_charset_in_name_reads_utf8",
     "Content-Disposition: attachment; filename=\"=?x-bogus?B?5pel?=.txt\"", u"日.txt"_qs},
    {"raw_utf8_name", "Content-Disposition: attachment; filename=\"\xe6\x97\xa5.txt\"", u"日.txt"_qs},
    {"raw_utf8_name_with_escaped_quote", "Content-Disposition: attachment; filename=\"\xe6\x97\xa5\\\".txt\"",
     u"日\".txt"_qs},
    // Raw Shift_JIS: read as CP932, and a second byte 0x5C (表, 予, ソ, 能) is part of its character.
    {"raw_shift_jis_name", "Content-Disposition: attachment; filename=\"\x89\xbf\x8a\x69\x95\x5c.csv\"",
     u"価格表.csv"_qs},
    {"raw_shift_jis_backslash_byte_before_closing_quote",
     "Content-Disposition: attachment; filename=\"\x97\x5c\x92\xe8\x95\x5c\"; size=3", u"予定表"_qs},
    {"raw_shift_jis_several_backslash_bytes",
     "Content-Disposition: attachment; filename=\"\x83\x5c\x83\x74\x83\x67\x94\x5c\x97\xcd.txt\"",
     u"ソフト能力.txt"_qs},
    {"raw_shift_jis_escape_after_a_character",
     "Content-Disposition: attachment; filename=\"\x95\x5c\\\\x.txt\"", u"表\\x.txt"_qs},
    {"raw_shift_jis_in_name_of_content_type",
     "Content-Type: text/csv; name=\"\x95\x5c.csv\"\nContent-Disposition: attachment", u"表.csv"_qs},
    {"raw_latin1_name", "Content-Disposition: attachment; filename=\"caf\xe9.txt\"", u"caf\u00e9.txt"_qs},
};

class AttachmentName : public testing::TestWithParam<NameCase>
{
};

TEST_P(AttachmentName, reads_and_decodes_the_name)
{
    // The headers are joined in before crlf runs, so a row with two header lines may separate them
    // with a plain LF. The first part has no disposition and must not be listed, which is why
    // exactly one attachment is expected.
    const QByteArray raw =
        crlf("Content-Type: multipart/mixed; boundary=b\n\n--b\nContent-Type: text/plain\n\nx\n--b\n" +
             GetParam().headers + "\n\ndata\n--b--\n");
    const QList<Attachment> attachments = mail::get_attachments(raw);
    // This has to be an ASSERT: on an empty list the test must stop here, since the next line
    // reads element 0 and QList does not allow an index out of range. The same pattern recurs
    // wherever attachments are indexed.
    ASSERT_EQ(attachments.size(), 1);
    EXPECT_EQ(attachments[0].filename, GetParam().filename);
}

INSTANTIATE_TEST_SUITE_P(MimeDecode, AttachmentName, testing::ValuesIn(NAME_CASES),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(MimeDecode, rfc2231_iso_2022_jp_continuation_with_cp932_character)
{
    const QList<Attachment> attachments = mail::get_attachments(fixture("rfc2231_iso2022jp_cp932_name.eml"));
    ASSERT_EQ(attachments.size(), 1);
    // The character ① is not in the JIS X 0208 set that ISO-2022-JP names; it is one of the vendor
    // additions known from CP932. A strict decoder would lose it, so this name proves that the
    // wider table is used for file names too.
    EXPECT_EQ(attachments[0].filename, u"①資料.txt"_qs);
    EXPECT_EQ(attachments[0].content_type, "application/octet-stream");
    // The expected bytes are the UTF-8 form of the literal, so this source file has to stay stored
    // as UTF-8.
    EXPECT_EQ(attachments[0].data, QByteArray("添付の中身"));
}

// An attached message is listed by name and type only. It has no file name here, so it gets the
// fallback "attachment", and its data stays empty although the part has content; callers must not
// take empty data to mean an empty attachment.
TEST(MimeDecode, forwarded_message_attachment_listed_with_empty_data)
{
    const QByteArray raw = fixture("forwarded_message_attachment.eml");
    const QList<Attachment> attachments = mail::get_attachments(raw);
    ASSERT_EQ(attachments.size(), 1);
    EXPECT_EQ(attachments[0].filename, "attachment");
    EXPECT_EQ(attachments[0].content_type, "message/rfc822");
    EXPECT_TRUE(attachments[0].data.isEmpty());
    EXPECT_TRUE(mail::check_has_attachments(ParsedMessage(raw)));
}

TEST(MimeDecode, uuencoded_attachment_decoded)
{
    const QList<Attachment> attachments = mail::get_attachments(fixture("uuencode_attachment.eml"));
    ASSERT_EQ(attachments.size(), 1);
    EXPECT_EQ(attachments[0].filename, "x.bin");
    // The last LF is part of the decoded file, not a line end of the mail, so it has to come
    // through unchanged and must not become CRLF.
    EXPECT_EQ(attachments[0].data, QByteArray("hello uu\n"));
}

// The order is depth first: the image in the outer multipart comes first, then the text file
// inside the inner multipart. The type is written "Image/PNG" in the header and must come back in
// lower case. The base64 text aGk= gives "hi", and "two" has no line end because the CRLF before
// the boundary is not part of the data.
TEST(MimeDecode, attachments_in_walk_order_with_types_lower_case)
{
    const QByteArray raw = crlf("Content-Type: multipart/mixed; boundary=b\n\n--b\nContent-Type: "
                                "Image/PNG\nContent-Disposition: attachment; "
                                "filename=1.png\nContent-Transfer-Encoding: "
                                "base64\n\naGk=\n--b\nContent-Type: multipart/mixed; boundary=c\n\n"
                                "--c\nContent-Type: text/plain\nContent-Disposition: attachment; "
                                "filename=2.txt\n\ntwo\n--c--\n--b--\n");
    const QList<Attachment> attachments = mail::get_attachments(raw);
    ASSERT_EQ(attachments.size(), 2);
    EXPECT_EQ(attachments[0].filename, "1.png");
    EXPECT_EQ(attachments[0].content_type, "image/png");
    EXPECT_EQ(attachments[0].data, QByteArray("hi"));
    EXPECT_EQ(attachments[1].filename, "2.txt");
    EXPECT_EQ(attachments[1].data, QByteArray("two"));
}

struct DataCase
{
    const char* name;
    // The text starts directly with a header line and needs its own empty line before the body,
    // because the test puts it right after the Content-Disposition line.
    QByteArray part; // headers and body of the attached part
    QString content_type;
    QByteArray data;
};

// Traced for the row two bytes past a group: AAEC gives 00 01 02, and the unpadded /w/ holds 18
// bits, of which the first 16 give FF 0F and the last two are dropped. Line ends inside base64 are
// skipped. The expected arrays carry an explicit length because they start with a zero byte, at
// which a plain C string would end. A type without a slash, such as "application", is reported as
// text/plain.
const DataCase DATA_CASES[] = {
    {"base64_padded", "Content-Type: application/octet-stream\nContent-Transfer-Encoding: base64\n\nAAEC/w==",
     "application/octet-stream", QByteArray("\x00\x01\x02\xff", 4)},
    {"base64_unpadded_one_byte_short_of_a_group",
     "Content-Type: application/octet-stream\nContent-Transfer-Encoding: base64\n\nAAEC/w",
     "application/octet-stream", QByteArray("\x00\x01\x02\xff", 4)},
    {"base64_unpadded_two_bytes_past_a_group",
     "Content-Type: image/png\nContent-Transfer-Encoding: base64\n\nAAEC\n/w/\n", "image/png",
     QByteArray("\x00\x01\x02\xff\x0f", 5)},
    {"quoted_printable_left_to_the_parser",
     "Content-Type: text/plain\nContent-Transfer-Encoding: quoted-printable\n\na=3Db=\nc", "text/plain",
     "a=bc"},
    {"bare_word_type_is_text_plain", "Content-Type: application\n\nraw", "text/plain", "raw"},
    {"octet_stream_as_written", "Content-Type: Application/Octet-Stream\n\nraw", "application/octet-stream",
     "raw"},
};

class AttachmentData : public testing::TestWithParam<DataCase>
{
};

TEST_P(AttachmentData, undoes_the_transfer_encoding)
{
    // Each row becomes the second part, after a text part without a disposition, so the row's part
    // is the only one that may appear in the list.
    const QByteArray raw =
        crlf("Content-Type: multipart/mixed; boundary=b\n\n--b\nContent-Type: text/plain\n\nx\n--b\n"
             "Content-Disposition: attachment; filename=f\n" +
             GetParam().part + "\n--b--\n");
    const QList<Attachment> attachments = mail::get_attachments(raw);
    ASSERT_EQ(attachments.size(), 1);
    EXPECT_EQ(attachments[0].content_type, GetParam().content_type);
    EXPECT_EQ(attachments[0].data, GetParam().data);
}

INSTANTIATE_TEST_SUITE_P(MimeDecode, AttachmentData, testing::ValuesIn(DATA_CASES),
                         [](const auto& row) { return std::string(row.param.name); });

struct HtmlCase
{
    const char* name;
    QByteArray message;
    // No value means that there is no HTML to show; a string, even one of two blanks, means that
    // there is.
    std::optional<QString> html;
};

// No CRLF conversion is done on the HTML, so a table row or the large test below gets back exactly
// the characters it put in, apart from what the clean-up removes.
QByteArray html_message(const QByteArray& html)
{
    return "Content-Type: text/html; charset=utf-8\r\n\r\n" + html;
}

// An event attribute needs at least one more letter after "on", so an attribute named just "on"
// stays. Case does not matter and blanks around the equals sign are allowed; the white space
// before the attribute goes with it, so <b onMouseOver = 'x()'> turns into <b>. Script elements
// are removed with their content, across line ends, and the opening is matched by its beginning,
// so <scriptx> up to </SCRIPT> goes too. An opening without an end tag removes nothing.
const HtmlCase HTML_CASES[] = {
    {"quoted_handlers_removed_unquoted_kept",
     html_message("<a href=x onclick=\"steal()\">a</a><b onMouseOver = 'x()'>b</b><i onclick=go()>c</i>"),
     "<a href=x>a</a><b>b</b><i onclick=go()>c</i>"},
    {"script_elements_removed_across_lines",
     html_message("a<SCRIPT type=x>\nbad()\n</script>b<scriptx>y</SCRIPT>c"), "abc"},
    {"unclosed_script_stays", html_message("a<script>bad()"), "a<script>bad()"},
    {"attribute_named_on_alone_stays", html_message("<p on=\"x\">t</p>"), "<p on=\"x\">t</p>"},
    {"white_space_only_is_not_empty", html_message("  "), "  "},
    {"empty_html_is_null", html_message(""), std::nullopt},
    {"plain_single_part_is_null", "Content-Type: text/plain\r\n\r\n<p>x</p>", std::nullopt},
    {"first_html_outside_attachments",
     crlf("Content-Type: multipart/mixed; boundary=b\n\n--b\nContent-Type: text/html\nContent-Disposition: "
          "attachment\n\n<p>file</p>\n--b\nContent-Type: text/html; "
          "charset=iso-2022-jp\n\n\x1b$B%F%9%H\x1b(B\n"
          "--b--\n"),
     u"テスト"_qs},
};

class HtmlBody : public testing::TestWithParam<HtmlCase>
{
};

TEST_P(HtmlBody, finds_and_cleans)
{
    // This compares two optionals: a missing value equals only a missing value, so an empty string
    // in place of std::nullopt would fail the row.
    EXPECT_EQ(mail::get_html_body(GetParam().message), GetParam().html);
}

INSTANTIATE_TEST_SUITE_P(MimeDecode, HtmlBody, testing::ValuesIn(HTML_CASES),
                         [](const auto& row) { return std::string(row.param.name); });

// A large HTML part must not blow the stack or take quadratic time in the clean-up.
TEST(MimeDecode, html_cleaning_of_a_large_part_is_linear)
{
    // Each of the 200000 repeats is 12 characters long and starts both searches, one for an
    // attribute and one for a script element, and neither can finish. Searching on to the end from
    // every start would take about 200000 times 1.2 million steps on these 2.4 million characters,
    // so slow code shows as a run that hardly ends.
    QByteArray html;
    for (int i = 0; i < 200000; ++i)
        html += " on=\"<script";
    const std::optional<QString> cleaned = mail::get_html_body(html_message(html));
    ASSERT_TRUE(cleaned.has_value());
    // Nothing in the text qualifies for removal, so the length must not change. The input is plain
    // ASCII, so the byte count of the input and the character count of the result can be compared
    // directly.
    EXPECT_EQ(cleaned->size(), html.size());
}

// The expected value is ISO 8601 text with the offset as the sender wrote it, not converted to UTC
// or local time. The text ends after the seconds when the sender's offset is not known.
struct DateCase
{
    const char* name;
    QString date;
    QString received_at;
};

// The zone has three outcomes. Numeric offsets and the known names give an offset: EST gives
// -05:00, and GMT, Z and +0000 give +00:00. A name such as JST, which the mail standard does not
// define, gives no offset, and -0000 gives none either, since it stands for an unknown local zone.
// In -0330 the sign covers hours and minutes, giving -03:30. Missing seconds become 00, and a
// comment is no substitute for an offset: (EDT) is dropped and the -0400 after it counts.
const DateCase DATE_CASES[] = {
    {"offset_kept_comment_ignored", "Mon, 3 Mar 2025 10:00:00 +0900 (JST)", "2025-03-03T10:00:00+09:00"},
    {"zone_name_jst_alone_gives_no_offset", "Mon, 3 Mar 2025 10:00:00 JST", "2025-03-03T10:00:00"},
    {"minus_zero_gives_no_offset", "3 Mar 2025 10:00:00 -0000", "2025-03-03T10:00:00"},
    {"plus_zero", "3 Mar 2025 10:00:00 +0000", "2025-03-03T10:00:00+00:00"},
    {"no_zone", "3 Mar 2025 10:00:00", "2025-03-03T10:00:00"},
    {"gmt", "Mon, 03 Mar 2025 01:02:03 GMT", "2025-03-03T01:02:03+00:00"},
    {"ut_and_z", "3 Mar 2025 01:02:03 Z", "2025-03-03T01:02:03+00:00"},
    {"north_american_zone", "Thu, 13 Feb 1997 09:55:06 EST", "1997-02-13T09:55:06-05:00"},
    {"pdt", "13 Feb 1997 09:55:06 PDT", "1997-02-13T09:55:06-07:00"},
    {"negative_half_hour_offset", "13 Feb 1997 09:55:06 -0330", "1997-02-13T09:55:06-03:30"},
    {"two_digit_year_2000s", "3 Mar 25 10:00:00 +0900", "2025-03-03T10:00:00+09:00"},
    {"two_digit_year_1900s", "3 Mar 97 10:00:00 +0900", "1997-03-03T10:00:00+09:00"},
    {"missing_seconds", "3 Mar 2025 10:00 +0900", "2025-03-03T10:00:00+09:00"},
    {"no_space_after_comma", "Mon,3 Mar 2025 10:00:00 +0900", "2025-03-03T10:00:00+09:00"},
    {"month_before_day", "Mon, Mar 3 2025 10:00:00 +0900", "2025-03-03T10:00:00+09:00"},
    {"offset_glued_to_time", "3 Mar 2025 10:00:00+0900", "2025-03-03T10:00:00+09:00"},
    {"folded_value", "Mon, 3 Mar 2025\r\n 10:00:00 +0900", "2025-03-03T10:00:00+09:00"},
    // Comments go before the fields are split, wherever they stand.
    {"comment_between_time_and_offset", "Wed, 20 Sep 1995 00:19:00 (EDT) -0400", "1995-09-20T00:19:00-04:00"},
    {"comment_glued_to_offset", "20 Sep 1995 00:19:00(EDT)-0400", "1995-09-20T00:19:00-04:00"},
    {"nested_comment_with_quoted_paren", "3 Mar 2025 (a (b\\) c) d) 10:00:00 +0900",
     "2025-03-03T10:00:00+09:00"},
    {"comment_before_day_name", "(sent) Mon, 3 Mar 2025 10:00:00 +0900", "2025-03-03T10:00:00+09:00"},
    {"unclosed_comment_runs_to_the_end", "3 Mar 2025 10:00:00 +0900 (JST", "2025-03-03T10:00:00+09:00"},
    // The obsolete time: blanks and comments around its colons.
    {"comment_and_blanks_around_time_colons", "Fri, 21 Nov 1997 09(comment):   55  :  06 -0600",
     "1997-11-21T09:55:06-06:00"},
    {"blanks_around_colons_without_seconds", "21 Nov 1997 09 : 55 -0600", "1997-11-21T09:55:00-06:00"},
    {"folded_line_inside_time", "21 Nov 1997 09:\r\n 55:06 -0600", "1997-11-21T09:55:06-06:00"},
    // Two-digit years pivot at 50; three-digit years count from 1900.
    {"two_digit_year_00", "3 Mar 00 10:00:00 +0900", "2000-03-03T10:00:00+09:00"},
    {"two_digit_year_49", "3 Mar 49 10:00:00 +0900", "2049-03-03T10:00:00+09:00"},
    {"two_digit_year_50", "3 Mar 50 10:00:00 +0900", "1950-03-03T10:00:00+09:00"},
    {"two_digit_year_69", "3 Mar 69 10:00:00 +0900", "1969-03-03T10:00:00+09:00"},
    {"three_digit_year", "3 Mar 125 10:00:00 +0900", "2025-03-03T10:00:00+09:00"},
    {"three_digit_year_with_leading_zero", "3 Mar 099 10:00:00 +0900", "1999-03-03T10:00:00+09:00"},
    {"four_digit_year_as_written", "3 Mar 1949 10:00:00 +0900", "1949-03-03T10:00:00+09:00"},
};

class ReceivedAt : public testing::TestWithParam<DateCase>
{
};

TEST_P(ReceivedAt, keeps_the_fields_own_offset)
{
    EXPECT_EQ(mail::format_received_at(GetParam().date), GetParam().received_at);
}

INSTANTIATE_TEST_SUITE_P(MimeDecode, ReceivedAt, testing::ValuesIn(DATE_CASES),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(MimeDecode, unreadable_or_missing_date_is_local_now_with_fraction)
{
    // The fraction is optional because a clock reading with no microseconds may be written without
    // one. No offset is allowed by the pattern, so a date that was wrongly accepted together with
    // its offset fails to match.
    const QRegularExpression local_now(
        QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d(\\.\\d{6})?$"));
    // The list mixes dates that are no dates (32 Mar, 30 Feb), an hour of 25 and offsets out of
    // range. The last one, -2147483648, is the lowest 32-bit integer, whose sign cannot be flipped
    // within 32 bits, so an offset has to be checked before it is used in arithmetic.
    for (const char* date : {"", "garbage", "32 Mar 2025 10:00:00 +0900", "3 Mar 2025 25:00:00",
                             "3 Foo 2025 10:00", "30 Feb 2025 10:00:00", "3 Mar 2025 10:00:00 +2400",
                             "3 Mar 2025 10:00:00 +090180300", "3 Mar 2025 10:00:00 -2147483648"}) {
        const QString received_at = mail::format_received_at(date);
        EXPECT_TRUE(local_now.match(received_at).hasMatch()) << date << " -> " << received_at.toStdString();
        // The pattern alone would also accept 2025-03-03T10:00:00, which is what comes out if a
        // bad offset is merely dropped. This check makes sure that the whole date is rejected and
        // the current time used instead.
        EXPECT_FALSE(received_at.startsWith("2025-03-03T10")) << date;
    }
}

// Follows one message through the full path and checks the fields together, so a value that lands
// in the wrong field shows up here. The uid is handed in by the caller and comes back unchanged,
// and raw_bytes must equal the input byte for byte.
TEST(MimeDecode, decode_message_fills_every_field)
{
    const QByteArray raw = fixture("forwarded_message_attachment.eml");
    const mail::MailMessage message = mail::decode_message("42", raw);
    EXPECT_EQ(message.uid, "42");
    EXPECT_EQ(message.sender_address, "yamada@example.jp");
    EXPECT_EQ(message.sender_name, u"山田"_qs);
    EXPECT_EQ(message.subject, u"テスト"_qs);
    EXPECT_EQ(message.received_at, "2025-03-03T10:00:00+09:00");
    EXPECT_EQ(message.plain_body, u"テスト"_qs);
    EXPECT_TRUE(message.has_attachments);
    EXPECT_EQ(message.raw_bytes, raw);
}

TEST(MimeDecode, header_block_alone_and_first_fields_win)
{
    // Only headers and the closing empty line are passed in, with no body. The address keeps the
    // capitals of the field, so code that compares addresses must deal with case itself. The time
    // comes from Date; the Received line before it has no part in it.
    const mail::HeaderSummary summary = mail::decode_header_block(
        crlf("Received: x\nFrom: \"Taro\" <Taro@Example.JP>\nFrom: second@example.jp\nSubject: first\n"
             "Subject: second\nDate: Mon, 3 Mar 2025 10:00:00 +0900\n\n"));
    EXPECT_EQ(summary.sender_address, "Taro@Example.JP");
    EXPECT_EQ(summary.sender_name, "Taro");
    EXPECT_EQ(summary.subject, "first");
    EXPECT_EQ(summary.received_at, "2025-03-03T10:00:00+09:00");
}

// Missing fields give empty strings and do not stop the decoding; the body and the flag are still
// filled in.
TEST(MimeDecode, missing_from_and_subject_are_empty)
{
    const mail::MailMessage message =
        mail::decode_message("1", crlf("Date: 3 Mar 2025 10:00 +0900\n\nbody\n"));
    EXPECT_EQ(message.sender_address, "");
    EXPECT_EQ(message.sender_name, "");
    EXPECT_EQ(message.subject, "");
    EXPECT_EQ(message.plain_body, "body\r\n");
    EXPECT_FALSE(message.has_attachments);
}

TEST(MimeDecode, folded_subject_without_encoded_words_keeps_its_fold)
{
    // With no encoded word in the value, the CRLF and the blank of the fold remain in the subject,
    // so code that shows it on one line has to expect a line break. The next test covers the other
    // case, in which the fold shrinks to one blank.
    const mail::MailMessage message = mail::decode_message("1", "Subject: Hello\r\n world\r\n\r\nx");
    EXPECT_EQ(message.subject, "Hello\r\n world");
}

// Both fetch phases unfold the same way: the space of the fold before an encoded word stays.
TEST(MimeDecode, folded_subject_keeps_the_space_before_an_encoded_word)
{
    // The header already ends with its empty line, so adding "x" makes a complete message with a
    // body. Both calls thus see the same subject bytes and have to agree, or a subject would
    // change between the two phases.
    const QByteArray header = "Subject: Test\r\n =?UTF-8?B?5pa95rCP?=\r\n\r\n";
    EXPECT_EQ(mail::decode_message("1", header + "x").subject, u"Test 施氏"_qs);
    EXPECT_EQ(mail::decode_header_block(header).subject, u"Test 施氏"_qs);
}

// Subjects are treated differently from attachment names, which do try CP932. The bytes 93 FA 96
// 7B would be 日本 in Shift_JIS; here each byte becomes one character, and 7B is simply "{".
TEST(MimeDecode, raw_shift_jis_subject_is_latin1_per_byte)
{
    const mail::MailMessage message = mail::decode_message("1", "Subject: \x93\xfa\x96\x7b\r\n\r\nx");
    EXPECT_EQ(message.subject, u"\u0093\u00fa\u0096{"_qs);
}

// The mend: a body in an unknown charset is read as UTF-8, the message is still decoded, and the log says so.
TEST(MimeDecode, unknown_charset_body_does_not_stop_decoding)
{
    // The capture has to exist before the decoding starts, since it can hold only what is logged
    // during its lifetime.
    test_support::LogCapture log("mail");
    const mail::MailMessage message =
        mail::decode_message("7", crlf("From: a@example.jp\nSubject: =?x-mystery?B?5pel?=\nContent-Type: "
                                       "text/plain; charset=x-mystery\n\n"
                                       "\xe6\x97\xa5\xff"));
    EXPECT_EQ(message.subject, u"日"_qs);
    EXPECT_EQ(message.plain_body, u"日\uFFFD"_qs);
    // One warning is for the subject and one for the body: each place that falls back to UTF-8
    // reports it, with the charset named in the line. The byte FF is not valid UTF-8 and becomes
    // U+FFFD, while the 日 before it is kept.
    EXPECT_EQ(log.warnings().size(), 2);
    for (const QString& line : log.warnings())
        EXPECT_TRUE(line.contains("x-mystery")) << line.toStdString();
}

// A single part at the bottom of that many nested multiparts.
QByteArray nested(int depth, const QByteArray& part = "Content-Type: text/plain\r\n\r\ndeep\r\n")
{
    // Each level gets a boundary of its own, b0, b1 and so on, and opens it without ever closing
    // it. The header of the next level follows directly after the boundary line, so nested(2) is a
    // multipart in a multipart with the given part at the bottom. The end of the input has to
    // close all levels at once.
    QByteArray raw;
    for (int i = 0; i < depth; ++i)
        raw += "Content-Type: multipart/mixed; boundary=\"b" + QByteArray::number(i) + "\"\r\n\r\n--b" +
               QByteArray::number(i) + "\r\n";
    return raw + part;
}

// Builds one flat multipart whose parts are all attachments of a few bytes, so the number of parts
// is tested without much data.
QByteArray many_parts(int count)
{
    QByteArray raw = "Content-Type: multipart/mixed; boundary=b\r\n\r\n";
    for (int i = 0; i < count; ++i)
        raw += "--b\r\nContent-Disposition: attachment\r\n\r\nx\r\n";
    return raw + "--b--\r\n";
}

struct GarbageCase
{
    const char* name;
    QByteArray bytes;
};

// Line ends are written out here and do not go through crlf, because wrong or mixed line ends are
// part of some inputs. The sizes are chosen to pass the limits: 5000 levels is far more than the
// parser builds, and 12000 parts is above the 10000 at which the walk stops. No results are
// listed, since the rows only ask that decoding comes to an end.
const GarbageCase GARBAGE_CASES[] = {
    {"empty", ""},
    {"nul_bytes", QByteArray(64, '\0')},
    {"only_newlines", "\r\n\r\n\n\r"},
    {"no_colon_lines", "this is not\na message at all\n"},
    {"header_without_body", "Subject: x"},
    {"folded_first_line", " folded\r\nSubject: x\r\n\r\nbody"},
    {"boundary_never_appears", "Content-Type: multipart/mixed; boundary=zz\r\n\r\n--b\r\nx"},
    {"multipart_without_boundary", "Content-Type: multipart/mixed\r\n\r\n--b\r\nx\r\n--b--"},
    {"truncated_base64", "Content-Transfer-Encoding: base64\r\n\r\n====a"},
    {"truncated_qp", "Content-Transfer-Encoding: quoted-printable\r\n\r\nab=\r\n=4"},
    {"truncated_uuencode", "Content-Transfer-Encoding: x-uuencode\r\n\r\nbegin 644 x\r\nM"},
    {"unterminated_encoded_word", "Subject: =?UTF-8?B?5pel\r\nFrom: =?\r\n\r\n"},
    {"bad_parameters", "Content-Type: text/plain; ;;=; charset*0*=''%; name*=%%%; charset=\"\r\n\r\nx"},
    {"rfc2231_huge_index", "Content-Disposition: attachment; filename*99999999999=x; filename*-1=y\r\n\r\nx"},
    {"bracket_soup_from", "From: <<<>>>\"\"((((<a@b\r\n\r\n"},
    {"nested_200_levels", nested(200)},
    {"nested_deeper_than_the_parser_builds", nested(5000)},
    {"many_parts", many_parts(12000)},
    {"html_tag_soup", "Content-Type: text/html\r\n\r\n<<a <b c='</a><!-- <script <style>x</sty"},
    {"references_soup", "Content-Type: text/html\r\n\r\n&#x;&#99999999;&;&&&amp&#"},
    {"iso_2022_jp_escape_soup",
     "Content-Type: text/plain; charset=iso-2022-jp\r\n\r\n\x1b$B\x1b$(\x1b(\x1b\x1b$B!"},
};

class Garbage : public testing::TestWithParam<GarbageCase>
{
};

// The results are dropped on purpose; a row passes when all four calls return, and GoogleTest
// reports an exception as a failure. All four are needed because each entry point reads the same
// bytes in its own way.
TEST_P(Garbage, decodes_without_a_crash)
{
    const QByteArray& bytes = GetParam().bytes;
    mail::decode_message("1", bytes);
    mail::decode_header_block(bytes);
    mail::get_html_body(bytes);
    mail::get_attachments(bytes);
}

INSTANTIATE_TEST_SUITE_P(MimeDecode, Garbage, testing::ValuesIn(GARBAGE_CASES),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(MimeDecode, walk_stops_at_ten_thousand_parts)
{
    // The bound is "at most" because the test does not say whether the surrounding multipart
    // counts towards the limit. It fails if all 12000 attachments come back.
    EXPECT_LE(mail::get_attachments(many_parts(12000)).size(), 10000);
}

// The walk goes as deep as the parser built the message (the parser itself stops at about a thousand
// levels): a deep nesting neither hides what lies at the bottom nor exhausts the stack.
TEST(MimeDecode, walk_enters_every_level_the_parser_built)
{
    const QByteArray attachment =
        "Content-Type: text/plain\r\nContent-Disposition: attachment; filename=deep.txt\r\n\r\nx\r\n";
    // The first three depths differ little and the last is close to the parser's own limit, so a
    // smaller fixed depth limit in the walk would show up at one of them.
    for (int depth : {60, 70, 105, 1000}) {
        const QList<mail::Attachment> attachments = mail::get_attachments(nested(depth, attachment));
        ASSERT_EQ(attachments.size(), 1) << depth;
        EXPECT_EQ(attachments.front().filename, "deep.txt") << depth;
        // The trimming is needed because the innermost part ends in CRLF and no boundary follows,
        // so that line end stays in the body.
        EXPECT_EQ(mail::decode_message("1", nested(depth)).plain_body.trimmed(), "deep") << depth;
    }
}

// A real-world message of the corpus, by its path below the source's folder.
QByteArray corpus_mail(const char* path)
{
    return test_support::test_data(QStringLiteral("corpus/") + QString::fromUtf8(path));
}

// Every message of the real-world corpus decodes through every entry point without an exception.
TEST(MimeCorpus, every_message_decodes)
{
    QDirIterator it(test_support::corpus_dir(), {"*.eml"}, QDir::Files, QDirIterator::Subdirectories);
    int count = 0;
    while (it.hasNext()) {
        QFile file(it.next());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
        const QByteArray raw = file.readAll();
        // A failure here names the file and the loop goes on, so one run lists all messages that
        // throw. A file that cannot be opened ends the test at once through the ASSERT above.
        EXPECT_NO_THROW({
            const mail::MailMessage message = mail::decode_message("1", raw);
            EXPECT_EQ(message.raw_bytes, raw);
            mail::decode_header_block(raw);
            mail::get_html_body(raw);
            mail::get_attachments(raw);
        }) << file.fileName().toStdString();
        ++count;
    }
    // Without this check the test would pass with an empty or missing corpus folder, because the
    // loop would never run.
    EXPECT_GT(count, 100);
}

// The subject and the address are compared in full, but for the body a typical passage is enough,
// as real messages are long.
struct CorpusCase
{
    const char* name;
    const char* path;
    QString subject;
    QString sender_address;
    QString body_contains;
};

const CorpusCase CORPUS_CASES[] = {
    // Two B-encoded ISO-2022-JP words, the first ending in ASCII after ESC ( B.
    {"iso_2022_jp_subject_split_in_ascii_run", "jstedfast-MimeKit/messages/japanese.txt.eml",
     u"日本語メールテスト (testing Japanese emails)"_qs, "x@x.com", u"日本語が"_qs},
    {"iso_2022_jp_body_without_charset", "cyrusimap-cyrus-imapd/data/mime/iso-2022-jp.eml", "RE: Hello",
     "bar@example.com", u"シニアソフトウェアエンジニア"_qs},
    // Labelled Shift_JIS, written in CP932.
    {"shift_jis_label_cp932_body",
     "milter-manager-test-mails/normal/machine-dependent/docomo-shift-jis-extra-8bit.eml",
     "Machine-dependent", "from@example.com", u"丸数字⑩"_qs},
    // Cyrillic and the NEC № in ISO-2022-JP, which strict decoders reject.
    {"iso_2022_jp_cyrillic_and_nec_numero", "php-mime-mail-parser-php-mime-mail-parser/mails/issue116.eml",
     u"ЖД№41 от 28.09.2016"_qs, "", "toto"},
    {"raw_iso_2022_jp_subject", "milter-manager-test-mails/normal/headers/subject/raw-iso-2022-jp.eml",
     u"テスト"_qs, "test@example.com", "test"},
    {"raw_utf8_subject", "milter-manager-test-mails/normal/headers/subject/raw-utf-8.eml", u"テスト"_qs,
     "test@example.com", "test"},
    {"folded_iso_2022_jp_words_run_on",
     "apache-spamassassin/t.rules/PLING_QUERY/fp_bug6149_thomas_att4496.eml",
     u"Fwd: FW: コンドミニアム２４１０?２の矢野　８月の宿泊予約について"_qs, "", ""},
    {"iso_2022_jp_2", "joruri-joruri-mail/charset/iso-2022-jp-2.eml", u"エンコードテスト ISO-2022-JP-2"_qs,
     "admin@localhost", u"エンコードテスト"_qs},
    // The carrier emoji lands in the private use area, as CP932 maps it.
    {"docomo_shift_jis_with_mbox_from_line", "jpmobile-jpmobile/email-fixtures/docomo-emoji.eml",
     u"題名\ue676"_qs, "ogawa.jpmobile@docomo.ne.jp", u"本文"_qs},
    {"forward_of_forward_of_forward", "Webklex-php-imap/messages/four_nested_emails.eml", "3-third-subject",
     "test@example.com", "3-third-content"},
    {"content_type_without_subtype", "python-cpython-test_email/data/msg_14.txt.eml",
     "This is a test message", "bbb@ddd.com (John X. Doe)",
     "with no subtype.  I hope you\ncan still read it."},
    // UTF-16 without a byte-order mark, as Windows writes it: little-endian.
    {"utf_16_without_byte_order_mark", "apache-spamassassin/spam/utf16.eml", "Design and manufacturing",
     "mould05@example.org", "Dear potencial partner,"},
};

class MimeCorpusFacts : public testing::TestWithParam<CorpusCase>
{
};

TEST_P(MimeCorpusFacts, decodes_as_known)
{
    const mail::MailMessage message = mail::decode_message("1", corpus_mail(GetParam().path));
    EXPECT_EQ(message.subject, GetParam().subject);
    EXPECT_EQ(message.sender_address, GetParam().sender_address);
    EXPECT_TRUE(message.plain_body.contains(GetParam().body_contains)) << message.plain_body.toStdString();
}

INSTANTIATE_TEST_SUITE_P(MimeCorpus, MimeCorpusFacts, testing::ValuesIn(CORPUS_CASES),
                         [](const auto& row) { return std::string(row.param.name); });

// A receipt whose Date puts a comment between the time and the offset.
TEST(MimeCorpus, date_comment_before_offset_keeps_the_offset)
{
    const mail::HeaderSummary header =
        mail::decode_header_block(corpus_mail("mailgun-flanker/messages/disposition-notification.eml"));
    EXPECT_EQ(header.received_at, "1995-09-20T00:19:00-04:00");
}

struct CorpusBodyCase
{
    const char* name;
    const char* path;
    QString body_contains;
};

// The labels here are often narrower than the text. Mail labelled gb2312 or ks_c_5601-1987 is
// commonly written in the larger sets GBK and CP949, so the decoder has to read such labels
// generously.
const CorpusBodyCase CORPUS_BODY_CASES[] = {
    // Base64 without padding: the closing 。 of the text survives.
    {"unpadded_base64_keeps_last_character",
     "mnako-letters/test_japanese_multipart_mixed_utf-8_over_base64.txt.eml", u"けぬ。"_qs},
    {"gbk_label", "mnako-letters/test_chinese_plaintext_gbk_over_base64.txt.eml",
     u"石室诗士施氏，嗜狮，誓食十狮。\n氏时时适市视狮。"_qs},
    {"gb2312_label", "apache-spamassassin/nice/cjk/gb2312.2.eml", u"假设你的硬碟是IDE介面(不是SCSI)"_qs},
    {"euc_kr_label", "mnako-letters/test_korean_plaintext_euc-kr_over_base64.txt.eml",
     u"키스의 고유조건은 입술끼리 만나야 하고 특별한 기술은 필요치 않다."_qs},
    {"ks_c_5601_1987_label", "mikel-mail/emails/multi_charset/ks_c_5601-1987.eml", u"스티해"_qs},
};

class MimeCorpusBodies : public testing::TestWithParam<CorpusBodyCase>
{
};

TEST_P(MimeCorpusBodies, body_decodes_as_known)
{
    const QString body = mail::decode_message("1", corpus_mail(GetParam().path)).plain_body;
    EXPECT_TRUE(body.contains(GetParam().body_contains)) << body.toStdString();
    // The expected passage may be right while another part of the body is damaged. A replacement
    // character anywhere shows that some bytes did not fit the chosen charset.
    EXPECT_FALSE(body.contains(QChar(0xfffd))) << body.toStdString();
}

INSTANTIATE_TEST_SUITE_P(MimeCorpus, MimeCorpusBodies, testing::ValuesIn(CORPUS_BODY_CASES),
                         [](const auto& row) { return std::string(row.param.name); });

// An attachment whose base64 lacks its padding keeps its last bytes.
TEST(MimeCorpus, unpadded_base64_attachment_keeps_its_last_bytes)
{
    const QList<Attachment> attachments =
        mail::get_attachments(corpus_mail("jhillyerd-enmime/mail/inlinemultipart.raw.eml"));
    ASSERT_EQ(attachments.size(), 1);
    EXPECT_EQ(attachments[0].filename, "test.pdf");
    // 524 bytes are 174 full groups of three and two bytes more, so the last group has only three
    // characters. A decoder that drops an incomplete group would return 522 bytes, and the ending
    // checked next would be cut short.
    EXPECT_EQ(attachments[0].data.size(), 524);
    EXPECT_TRUE(attachments[0].data.endsWith("/Source (WeJXFx"))
        << attachments[0].data.right(20).toStdString();
}

struct CorpusAttachmentCase
{
    const char* name;
    const char* path;
    // The order matters: names are listed as the walk meets the attachments.
    QStringList filenames;
};

const CorpusAttachmentCase CORPUS_ATTACHMENT_CASES[] = {
    // RFC 2231 continuations in ISO-2022-JP with NEC and IBM characters.
    {"rfc2231_iso_2022_jp_cp932_name",
     "WorksApplications-message-wrapper/filename/filename_003.txt.eml",
     {u"テスト①②③④⑤⑥⑦⑧⑨testⅠⅡⅢⅣⅤⅥⅦⅧⅨtest\u9ad9\u9592\ufa10\u5fb7\ufa11\u5f45\u5f34\u71c1\u73c9\u9127テスト㈱.txt"_qs}},
    {"rfc2231_utf8_continuation",
     "mikel-mail/emails/multi_charset/japanese_attachment_long_name.eml",
     {u"かきくけこかきくけこかきくけこかきくけこかきくけこ.txt"_qs}},
    {"encoded_word_inside_quoted_filename",
     "Webklex-php-imap/messages/attachment_encoded_filename.eml",
     {u"Prostřeno_2014_poslední volné termíny.xls"_qs}},
    {"attached_messages",
     "Webklex-php-imap/messages/four_nested_emails.eml",
     {"2-second-email.eml", "1-first-email.eml", "0-zero-email.eml"}},
};

class MimeCorpusAttachments : public testing::TestWithParam<CorpusAttachmentCase>
{
};

TEST_P(MimeCorpusAttachments, names_as_known)
{
    QStringList names;
    for (const Attachment& attachment : mail::get_attachments(corpus_mail(GetParam().path)))
        names.append(attachment.filename);
    // The whole lists are compared, so a missing, extra or reordered attachment fails, and the
    // message shows both lists.
    EXPECT_EQ(names, GetParam().filenames);
}

INSTANTIATE_TEST_SUITE_P(MimeCorpus, MimeCorpusAttachments, testing::ValuesIn(CORPUS_ATTACHMENT_CASES),
                         [](const auto& row) { return std::string(row.param.name); });

// The fetch thread and the GUI thread decode at the same time; the parser is set up once for both.
TEST(MimeDecode, threads_decode_at_the_same_time)
{
    const QByteArray raw = fixture("forwarded_message_attachment.eml");
    std::vector<std::thread> threads;
    // Four threads add to this counter, so it has to be atomic. They count successes and leave the
    // checking to the main thread, which compares once at the end.
    std::atomic<int> good{0};
    for (int t = 0; t < 4; ++t) {
        // The lambda captures by reference, so the raw bytes and the counter are shared by all
        // threads and have to outlive them. The message is const and only read.
        threads.emplace_back([&] {
            for (int i = 0; i < 50; ++i) {
                if (mail::decode_message("1", raw).subject == u"テスト"_qs &&
                    mail::get_attachments(raw).size() == 1)
                    ++good;
            }
        });
    }
    // All threads are joined before the counter is read and before the shared variables go away.
    // Destroying a std::thread that has not been joined ends the whole program, so nothing that
    // can leave the test early may be put before this loop.
    for (std::thread& thread : threads)
        thread.join();
    // Four threads with 50 rounds each give 200; one wrong subject or attachment count in any
    // round lowers the sum.
    EXPECT_EQ(good.load(), 200);
}

} // namespace
