#include "mail/charsets.h"
#include "support/log_capture.h"
#include "support/qt_print.h"

#include <gtest/gtest.h>

using mail::decode_str;
using mail::normalize_charset;

namespace {

struct NormalizeCase
{
    const char* name;
    QString label;
    QString normalized;
};

const NormalizeCase NORMALIZE_CASES[] = {
    {"null_is_utf8", QString(), "utf-8"},
    {"empty_is_utf8", "", "utf-8"},
    {"lower_cased_and_trimmed", "  Shift_JIS ", "shift_jis"},
    {"unknown_8bit_in_capitals_with_space", "UNKNOWN-8BIT ", "iso-8859-1"},
    {"unknown", "unknown", "iso-8859-1"},
    {"x_unknown", "X-Unknown", "iso-8859-1"},
    {"binary", "binary", "iso-8859-1"},
};

class NormalizeCharset : public testing::TestWithParam<NormalizeCase>
{
};

TEST_P(NormalizeCharset, gives_the_decoder_name)
{
    EXPECT_EQ(normalize_charset(GetParam().label), GetParam().normalized);
}

INSTANTIATE_TEST_SUITE_P(Charsets, NormalizeCharset, testing::ValuesIn(NORMALIZE_CASES),
                         [](const auto& row) { return std::string(row.param.name); });

struct DecodeCase
{
    const char* name;
    QByteArray bytes;
    QString charset;
    QString text;
};

// CP932 characters: ① (NEC row 13), ㈱ (NEC row 13), 髙 (IBM extension and its NEC-selected copy).
const QByteArray CP932_EXTENSIONS("\x87\x40\x87\x8a\xfb\xfc\xee\xe0");
const QString CP932_TEXT = u"①㈱髙髙"_qs;

const DecodeCase DECODE_CASES[] = {
    {"shift_jis_plain", "\x93\xfa\x96\x7b", "Shift_JIS", u"日本"_qs},
    // Mail labelled Shift_JIS is written by Windows in CP932: every label of the family reads the extensions.
    {"shift_jis_cp932_extensions", CP932_EXTENSIONS, "shift_jis", CP932_TEXT},
    {"sjis_cp932_extensions", CP932_EXTENSIONS, "sjis", CP932_TEXT},
    {"x_sjis_cp932_extensions", CP932_EXTENSIONS, "x-sjis", CP932_TEXT},
    {"windows_31j_cp932_extensions", CP932_EXTENSIONS, "Windows-31J", CP932_TEXT},
    {"cp932_cp932_extensions", CP932_EXTENSIONS, "cp932", CP932_TEXT},
    {"ms932_cp932_extensions", CP932_EXTENSIONS, "MS932", CP932_TEXT},
    // Windows maps 0x8160 to the full-width tilde, not the wave dash of JIS.
    {"shift_jis_wave_dash_as_windows_does", "\x81\x60", "shift_jis", u"～"_qs},
    {"shift_jis_yen_byte_is_backslash", "C:\\", "shift_jis", "C:\\"},
    {"euc_jp", "\xc6\xfc\xcb\xdc", "EUC-JP", u"日本"_qs},
    {"iso_2022_jp", "\x1b$BF|K\\\x1b(B", "ISO-2022-JP", u"日本"_qs},
    {"iso_2022_jp_old_jis_escape", "\x1b$@F|K\\\x1b(B", "iso-2022-jp", u"日本"_qs},
    {"iso_2022_jp_roman_escape", "\x1b(Ja~\x1b(B", "iso-2022-jp", "a~"},
    {"iso_2022_jp_nec_row_13", "\x1b$B-!-j\x1b(B", "iso-2022-jp", u"①㈱"_qs},
    {"iso_2022_jp_halfwidth_katakana", "\x1b(I1\x1b(B", "iso-2022-jp", u"ｱ"_qs},
    {"iso_2022_jp_missing_return_at_line_end", "\x1b$BF|\nab", "iso-2022-jp", u"日\nab"_qs},
    {"latin1_fallback", "caf\xe9", "unknown-8bit", u"café"_qs},
    {"no_charset_is_utf8", "\xe6\x97\xa5", QString(), u"日"_qs},
    {"no_charset_iso_2022_jp_escapes_sniffed", "\x1b$BF|K\\\x1b(B", QString(), u"日本"_qs},
    {"no_charset_8bit_with_escape_stays_utf8", "\x1b$B\xe6\x97\xa5", QString(), u"\x1b$B日"_qs},
    {"utf8_truncated_sequence_one_replacement", "a\xe6\x97", "utf-8", u"a\uFFFD"_qs},
    {"utf8_bad_byte_then_ascii", "\xc3(", "utf-8", u"\uFFFD("_qs},
    {"shift_jis_bad_byte",
     "a\xff"
     "b",
     "shift_jis", u"a\uFFFDb"_qs},
    {"shift_jis_lone_lead_byte_at_end", "a\x82", "shift_jis", u"a\uFFFD"_qs},
    {"euc_jp_bad_byte", "\xc6\xfc\xff", "euc-jp", u"日\uFFFD"_qs},
    {"iso_2022_jp_8bit_byte",
     "a\xe6"
     "b",
     "iso-2022-jp", u"a\uFFFDb"_qs},
    {"iso_2022_jp_odd_byte_in_double_byte_mode", "\x1b$BF\x1b(Bx", "iso-2022-jp", u"\uFFFDx"_qs},
    {"us_ascii_8bit_byte", "a\xe9", "us-ascii", u"a\uFFFD"_qs},
};

class DecodeStr : public testing::TestWithParam<DecodeCase>
{
};

TEST_P(DecodeStr, decodes_with_replacement_never_an_error)
{
    EXPECT_EQ(decode_str(GetParam().bytes, GetParam().charset), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Charsets, DecodeStr, testing::ValuesIn(DECODE_CASES),
                         [](const auto& row) { return std::string(row.param.name); });

// The mend: an unknown label must not stop the fetch; the text is read as UTF-8 and the log names it.
TEST(Charsets, unknown_charset_reads_utf8_and_warns_with_its_name)
{
    test_support::LogCapture log("mail");
    EXPECT_EQ(decode_str("\xe6\x97\xa5\xff", "X-Bogus-Charset"), u"日\uFFFD"_qs);
    ASSERT_EQ(log.warnings().size(), 1);
    EXPECT_TRUE(log.warnings().front().contains("x-bogus-charset")) << log.warnings().front().toStdString();
}

TEST(Charsets, known_charsets_log_nothing)
{
    test_support::LogCapture log("mail");
    decode_str("abc", "iso-8859-15");
    decode_str("abc", "shift_jis");
    EXPECT_TRUE(log.warnings().isEmpty());
}

TEST(Charsets, text_is_returned_unchanged)
{
    EXPECT_EQ(decode_str(u"日本 \r\n"_qs), u"日本 \r\n"_qs);
}

TEST(Charsets, knows_the_japanese_labels_and_not_nonsense)
{
    for (const char* label : {"shift_jis", "sjis", "x-sjis", "windows-31j", "cp932", "ms932", "iso-2022-jp",
                              "euc-jp", "utf-8", "unknown-8bit", "gb2312", "ks_c_5601-1987"})
        EXPECT_TRUE(mail::is_known_charset(label)) << label;
    EXPECT_FALSE(mail::is_known_charset("x-bogus-charset"));
}

} // namespace
