#include "mail/rfc2047.h"
#include "support/log_capture.h"
#include "support/qt_print.h"

#include <gtest/gtest.h>

using mail::decode_header_value;

namespace {

struct HeaderCase
{
    const char* name;
    QByteArray value;
    QString text;
};

const HeaderCase HEADER_CASES[] = {
    {"empty", "", ""},
    {"plain_unchanged", "Hello world", "Hello world"},
    // No encoded word: folding is not undone.
    {"folded_plain_keeps_crlf_and_indent", "Hello\r\n world", "Hello\r\n world"},
    {"b_utf8", "=?UTF-8?B?5pel5pys?=", u"日本"_qs},
    {"b_lower_case_letter", "=?utf-8?b?5pel?=", u"日"_qs},
    {"q_underscore_is_space", "=?ISO-8859-1?Q?caf=E9_au_lait?=", u"café au lait"_qs},
    {"q_bad_escape_kept", "=?UTF-8?Q?a=ZZb?=", "a=ZZb"},
    {"b_missing_padding_supplied", "=?UTF-8?B?YWI?=", "ab"},
    {"b_characters_outside_alphabet_skipped", "=?UTF-8?B?YW*Jj?=", "abc"},
    {"b_data_after_padding_ignored", "=?UTF-8?B?YQ==YWJj?=", "a"},
    {"b_iso_2022_jp", "=?ISO-2022-JP?B?GyRCRnxLXBsoQg==?=", u"日本"_qs},
    {"q_shift_jis", "=?Shift_JIS?Q?=93=FA=96=7B?=", u"日本"_qs},
    {"b_euc_jp", "=?EUC-JP?B?xvzL3A==?=", u"日本"_qs},
    // ① only exists in the CP932 tables that Windows uses for ISO-2022-JP.
    {"b_iso_2022_jp_nec_extension", "=?iso-2022-jp?B?GyRCLSEbKEI=?=", u"①"_qs},
    {"space_and_fold_between_words_dropped", "=?UTF-8?B?5pel?=\r\n =?UTF-8?B?5pys?=", u"日本"_qs},
    {"space_between_words_dropped", "=?UTF-8?B?5pel?=   =?UTF-8?B?5pys?=", u"日本"_qs},
    // A character split across two words of one charset survives: the run is decoded as one.
    {"utf8_character_split_across_words", "=?UTF-8?B?5pc=?= =?UTF-8?B?pQ==?=", u"日"_qs},
    {"iso_2022_jp_escape_split_across_words",
     "=?ISO-2022-JP?B?GyRCRnw=?= =?ISO-2022-JP?B?S1wbKEI=?=", u"日本"_qs},
    {"charsets_of_a_run_compared_lower_case", "=?UTF-8?B?5pc=?= =?utf-8?B?pQ==?=", u"日"_qs},
    {"different_charsets_each_decoded", "=?UTF-8?B?5pel?= =?Shift_JIS?Q?=96=7B?=", u"日本"_qs},
    {"encoded_name_space_address", "=?UTF-8?B?5bGx55Sw?= <yamada@example.jp>",
     u"山田 <yamada@example.jp>"_qs},
    {"plain_prefix_kept", "Re: =?UTF-8?B?5pel?=", u"Re: 日"_qs},
    // Unfolding removes only the line break: the white space of a fold stays unless it stands between two
    // encoded words.
    {"fold_before_encoded_word_keeps_its_space", "Re:\r\n =?UTF-8?B?5pel?= x", u"Re: 日 x"_qs},
    {"fold_before_utf8_word_keeps_its_space", "Test\r\n =?UTF-8?B?5pa95rCP?=", u"Test 施氏"_qs},
    {"fold_before_iso_2022_jp_word_keeps_its_space",
     "[ml:00123]\r\n =?ISO-2022-JP?B?GyRCMnE1RDw8JE5NPUxzGyhC?=", u"[ml:00123] 会議室の予約"_qs},
    {"fold_after_encoded_word_keeps_its_space", "=?UTF-8?B?5pel?=\r\n x", u"日 x"_qs},
    {"spaces_on_both_sides_of_fold_between_words_dropped",
     "=?UTF-8?B?5pel?= \r\n\t=?UTF-8?B?5pys?=", u"日本"_qs},
    {"plain_pieces_of_successive_lines_joined_by_one_space",
     "Hello\r\n World =?UTF-8?B?5pel?=", u"Hello World 日"_qs},
    {"tab_of_fold_kept", "Hello\r\n\tWorld =?UTF-8?B?5pel?=", u"Hello\tWorld 日"_qs},
    // A line break with no white space after it is no fold; it reads as one space.
    {"break_without_white_space_reads_as_space", "Hello\nWorld =?UTF-8?B?5pel?=", u"Hello World 日"_qs},
    {"leading_white_space_of_value_dropped", " \t=?UTF-8?B?5pel?=", u"日"_qs},
    {"language_suffix_of_charset_ignored", "=?UTF-8*ja?B?5pel?=", u"日"_qs},
    {"fallback_label_reads_latin1", "=?UNKNOWN?B?5pel?=", u"\u00e6\u0097\u00a5"_qs},
    // A word cut by a fold is no encoded word; it stays as written.
    {"word_cut_by_fold_stays", "=?UTF-8?B?5p\r\n el?=", "=?UTF-8?B?5p\r\n el?="},
    {"question_mark_inside_q_text", "=?UTF-8?Q?why=3F_?=", "why? "},
    // Raw Shift_JIS is no valid UTF-8: one character per byte, and an encoded word beside it stays.
    {"raw_shift_jis_as_latin1", "\x93\xfa\x96\x7b", u"\u0093\u00fa\u0096{"_qs},
    {"raw_8bit_leaves_encoded_word", "\x93\xfa =?UTF-8?B?5pel?=", u"\u0093\u00fa =?UTF-8?B?5pel?="_qs},
    // RFC 6532 mail writes UTF-8 straight into headers; keywords and search must see the real text.
    {"raw_utf8_as_utf8", "\xe8\xab\x8b\xe6\xb1\x82\xe6\x9b\xb8", u"請求書"_qs},
    {"raw_iso_2022_jp_without_label", "\x1b$BF|K\\\x1b(B", u"日本"_qs},
    // Hostile headers that once took quadratic time (38 s for 900 KB): each candidate word searched the
    // rest of the value for its end and for a line break.
    {"many_unclosed_words_on_folded_lines_stay", QByteArray("=?a?b?\r\n ").repeated(40000) + "?=",
     QString::fromLatin1(QByteArray("=?a?b?\r\n ").repeated(40000) + "?=")},
    {"many_words_on_one_line", QByteArray("=?UTF-8?B?5pel?= ").repeated(100000),
     u"日"_qs.repeated(100000) + u" "_qs},
};

class DecodeHeader : public testing::TestWithParam<HeaderCase>
{
};

TEST_P(DecodeHeader, decodes_as_mail_readers_do)
{
    EXPECT_EQ(decode_header_value(GetParam().value), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Rfc2047, DecodeHeader, testing::ValuesIn(HEADER_CASES),
                         [](const auto& row) { return std::string(row.param.name); });

// The mend: an unknown charset in a stranger's subject must not stop the account's fetch.
TEST(Rfc2047, unknown_charset_in_encoded_word_reads_utf8_and_warns)
{
    test_support::LogCapture log("mail");
    EXPECT_EQ(decode_header_value("=?x-no-such-charset?B?5pel?= ok"), u"日 ok"_qs);
    ASSERT_EQ(log.warnings().size(), 1);
    EXPECT_TRUE(log.warnings().front().contains("x-no-such-charset"));
}

TEST(Rfc2047, value_from_raw_drops_leading_blanks_and_final_break_only)
{
    EXPECT_EQ(mail::header_value_from_raw(" \tHello\r\n world\r\n"), QByteArray("Hello\r\n world"));
    EXPECT_EQ(mail::header_value_from_raw("x  \n"), QByteArray("x  "));
}

// A header made of thousands of encoded words must neither recurse nor take quadratic time.
TEST(Rfc2047, many_encoded_words)
{
    QByteArray value;
    for (int i = 0; i < 20000; ++i)
        value += "=?UTF-8?B?5pel?= ";
    EXPECT_EQ(decode_header_value(value).size(), 20000 + 1);
}

// Openings that never close must not make the search quadratic.
TEST(Rfc2047, many_unclosed_openings)
{
    const QByteArray value = QByteArray("=?a?b?x ").repeated(200000);
    EXPECT_EQ(decode_header_value(value), QString::fromLatin1(value));
}

} // namespace
