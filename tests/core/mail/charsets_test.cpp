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
    // Chinese labels read with GB18030: GBK characters (丂) under a GB2312 label, undefined bytes as
    // U+FFFD without taking the next character along.
    {"gb2312", "\xc4\xe3\xba\xc3", "GB2312", u"你好"_qs},
    {"gb2312_label_gbk_character", "\x81\x40\xc4\xe3", "gb2312", u"丂你"_qs},
    {"euc_cn_gbk_character", "\x81\x40", "euc-cn", u"丂"_qs},
    {"gbk_gbk_character", "\x81\x40", "GBK", u"丂"_qs},
    {"x_gbk_gbk_character", "\x81\x40", "x-gbk", u"丂"_qs},
    {"gb2312_four_byte_sequences", "\x81\x30\x86\x38\x94\x39\xfc\x36", "gb2312", u"À😀"_qs},
    {"gb2312_undefined_bytes_keep_step",
     "a\x80"
     "b\xff\xc4\xe3",
     "gb2312", u"a\uFFFDb\uFFFD你"_qs},
    // Korean labels read with Windows-949: Unified Hangul Code characters (갂) under an EUC-KR label.
    {"euc_kr", "\xc7\xd1\xb1\xdb", "EUC-KR", u"한글"_qs},
    {"euc_kr_label_uhc_character", "\x81\x41\xc7\xd1", "euc-kr", u"갂한"_qs},
    {"ks_c_5601_1987_uhc_character", "\x81\x41", "ks_c_5601-1987", u"갂"_qs},
    {"euc_kr_user_defined_area", "\xc9\xa1\xfe\xa1", "euc-kr", u"\uFFFD\uFFFD"_qs},
    {"gb2312_user_defined_area", "\xaa\xa1\xf8\xa1", "gb2312", u"\uFFFD\uFFFD"_qs},
    {"euc_kr_undefined_bytes_keep_step",
     "a\x80"
     "b\xff\xc7\xd1",
     "euc-kr", u"a\uFFFDb\uFFFD한"_qs},
    // The double-byte sets of ISO-2022-JP-2 go through the same supersets.
    {"iso_2022_jp_2_gb2312_run", "\x1b$ADc:C\x1b(B", "iso-2022-jp-2", u"你好"_qs},
    {"iso_2022_jp_2_ksc5601_user_defined_area", "\x1b$(CI!\x1b(Ba", "iso-2022-jp-2", u"\uFFFDa"_qs},
    {"iso_2022_jp_2_ksc5601_run", "\x1b$(CGQ1[\x1b(B", "iso-2022-jp-2", u"한글"_qs},
    // UTF-16 without a byte-order mark is little-endian unless the zero bytes show big-endian ASCII.
    {"utf_16_without_mark_little_endian_ascii", QByteArray("h\0i\0", 4), "utf-16", "hi"},
    {"utf_16_without_mark_big_endian_ascii", QByteArray("\0h\0i", 4), "UTF-16", "hi"},
    {"utf_16_without_mark_cjk_is_little_endian", "\xe5\x65\x2c\x67", "utf-16", u"日本"_qs},
    {"utf_16_without_mark_mixed_big_endian", QByteArray("\x65\xe5\0a\0b", 6), "utf-16", u"日ab"_qs},
    {"utf_16_big_endian_mark", QByteArray("\xfe\xff\0h\x65\xe5", 6), "utf-16", u"h日"_qs},
    {"utf_16_little_endian_mark", QByteArray("\xff\xfe\0h", 4), "utf-16", u"\u6800"_qs},
    {"utf_16_odd_final_byte", QByteArray("h\0i", 3), "utf-16", u"h\uFFFD"_qs},
    {"utf_16le_label_unchanged", QByteArray("\0h", 2), "utf-16le", u"\u6800"_qs},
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
    for (const char* label :
         {"shift_jis", "sjis", "x-sjis", "windows-31j", "cp932", "ms932", "iso-2022-jp", "euc-jp", "utf-8",
          "unknown-8bit", "gb2312", "ks_c_5601-1987", "euc-cn", "x-gbk", "utf-16"})
        EXPECT_TRUE(mail::is_known_charset(label)) << label;
    EXPECT_FALSE(mail::is_known_charset("x-bogus-charset"));
}

// Multibyte labels the decoder knows. Undefined bytes must come out as U+FFFD: a C1 control from a code
// page table is a byte the table did not define, and U+0085 starts a new line in some renderers.
const char* const MULTIBYTE_LABELS[] = {
    "shift_jis",   "sjis", "windows-31j", "cp932",  "euc-jp",      "iso-2022-jp", "iso-2022-jp-2",  "gb2312",
    "euc-cn",      "gbk",  "x-gbk",       "cp936",  "gb18030",     "euc-kr",      "ks_c_5601-1987", "cp949",
    "windows-949", "big5", "big5-hkscs",  "euc-tw", "iso-2022-kr", "iso-2022-cn", "hz-gb-2312"};

// Every single high byte, then every pair with a high lead byte, then the four-byte GB18030 forms of
// U+0080 and U+009F.
QByteArray every_lead_and_pair()
{
    QByteArray bytes;
    for (int lead = 0x80; lead <= 0xff; ++lead)
        bytes.append(char(lead)).append('a');
    for (int lead = 0x80; lead <= 0xff; ++lead) {
        for (int trail = 0; trail <= 0xff; ++trail)
            bytes.append(char(lead)).append(char(trail));
    }
    bytes.append("\x81\x30\x81\x30\x81\x30\x82\x35");
    return bytes;
}

// The first character of the text within [low, high], or 0 when there is none.
char16_t first_within(const QString& text, char16_t low, char16_t high)
{
    for (const QChar c : text) {
        if (c.unicode() >= low && c.unicode() <= high)
            return c.unicode();
    }
    return 0;
}

TEST(Charsets, no_multibyte_label_gives_c1_controls)
{
    const QByteArray bytes = every_lead_and_pair();
    for (const char* label : MULTIBYTE_LABELS) {
        if (!mail::is_known_charset(label))
            continue; // a label this ICU build lacks is read as UTF-8, which has no table
        const QString text = decode_str(bytes, label);
        EXPECT_FALSE(text.isEmpty()) << label;
        EXPECT_EQ(int(first_within(text, 0x80, 0x9f)), 0) << label;
    }
}

// The Chinese and Korean supersets leave nothing undefined as a private-use character either.
TEST(Charsets, chinese_and_korean_labels_give_no_private_use_characters)
{
    const QByteArray bytes = every_lead_and_pair();
    for (const char* label : {"gb2312", "euc-cn", "gbk", "x-gbk", "gb18030", "euc-kr", "ks_c_5601-1987"}) {
        const QString text = decode_str(bytes, label);
        EXPECT_EQ(int(first_within(text, 0xe000, 0xf8ff)), 0) << label;
        EXPECT_TRUE(text.contains(QChar(0xfffd))) << label;
    }
}

} // namespace
