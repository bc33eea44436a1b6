/*
 * Checks the white-space rule of the text module against a table of single code points, each
 * paired with the verdict expected for it. Every row runs through two parameterized tests: one
 * asks the rule directly, the other pads a word with the character and lets the store trim it, so
 * the two cannot drift apart. A separate test walks all 256 byte values and ties the byte form of
 * the rule to the code point form.
 */
#include "store/text.h"
#include "support/qt_print.h"
#include "text/white_space.h"

#include <QString>
#include <gtest/gtest.h>
#include <ostream>
#include <string>

namespace {

struct CodePointCase
{
    const char* name;
    char32_t code_point;
    bool white;
};

const CodePointCase CODE_POINTS[] = {
    {"tab", 0x09, true},
    {"line_feed", 0x0a, true},
    {"vertical_tab", 0x0b, true},
    {"form_feed", 0x0c, true},
    {"carriage_return", 0x0d, true},
    {"file_separator", 0x1c, true},
    {"unit_separator", 0x1f, true},
    {"space", 0x20, true},
    {"next_line", 0x85, true},
    {"no_break_space", 0xa0, true},
    {"ogham_space_mark", 0x1680, true},
    {"en_quad", 0x2000, true},
    {"hair_space", 0x200a, true},
    {"line_separator", 0x2028, true},
    {"paragraph_separator", 0x2029, true},
    {"narrow_no_break_space", 0x202f, true},
    {"medium_mathematical_space", 0x205f, true},
    {"ideographic_space", 0x3000, true},
    // The neighbours of every range, and characters that look empty but are not spaces.
    {"nul", 0x00, false},
    {"backspace", 0x08, false},
    {"shift_out", 0x0e, false},
    {"escape", 0x1b, false},
    {"exclamation_mark", 0x21, false},
    {"letter_a", 0x41, false},
    {"delete", 0x7f, false},
    {"c1_control_before_next_line", 0x84, false},
    {"c1_control_after_next_line", 0x86, false},
    {"inverted_exclamation", 0xa1, false},
    {"mongolian_vowel_separator", 0x180e, false},
    {"zero_width_space", 0x200b, false},
    {"zero_width_joiner", 0x200d, false},
    {"left_to_right_mark", 0x200e, false},
    {"word_joiner", 0x2060, false},
    {"ideographic_comma", 0x3001, false},
    {"hiragana_a", 0x3042, false},
    {"byte_order_mark", 0xfeff, false},
    {"replacement_character", 0xfffd, false},
    {"outside_the_bmp", 0x1f600, false},
};

// googletest finds this by argument-dependent lookup, so it has to stay in the namespace of
// CodePointCase; without it a failing row is printed as raw bytes.
void PrintTo(const CodePointCase& row, std::ostream* os)
{
    *os << row.name;
}

class WhiteSpace : public testing::TestWithParam<CodePointCase>
{
};

TEST_P(WhiteSpace, follows_python_isspace)
{
    EXPECT_EQ(text::is_white_space(GetParam().code_point), GetParam().white);
}

// The store trims what the user enters by this rule, not by QChar::isSpace (which keeps U+001C..U+001F).
TEST_P(WhiteSpace, store_trims_by_it)
{
    // The length counts code points, so U+0000 is kept as a character, and 0x1f600 becomes a
    // surrogate pair of two QChars.
    const QString padding = QString::fromUcs4(&GetParam().code_point, 1);
    const QString padded = padding + QStringLiteral("件名") + padding;
    // A white row loses the padding at both ends, while any other row must come back whole: a tab
    // leaves 件名, a zero width space stays on both sides.
    EXPECT_EQ(store::trimmed(padded), GetParam().white ? QStringLiteral("件名") : padded);
}

// The row name becomes part of the test name, so it must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Text, WhiteSpace, testing::ValuesIn(CODE_POINTS),
                         [](const auto& row) { return std::string(row.param.name); });

// One byte of 7-bit text: the ASCII part of the rule; bytes from 0x80 up are parts of a character.
TEST(WhiteSpaceByte, is_the_ascii_part_of_the_rule)
{
    for (int b = 0; b < 256; ++b) {
        const char c = static_cast<char>(b);
        // From 0x80 up the right side is false before the code point rule is asked, although that
        // rule accepts 0x85 and 0xa0.
        EXPECT_EQ(text::is_white_space_byte(c), b < 0x80 && text::is_white_space(static_cast<char32_t>(b)))
            << b;
    }
    // In UTF-8 these two bytes continue a character: "à" is C3 A0, and taking A0 for a space would
    // cut it in half.
    EXPECT_FALSE(text::is_white_space_byte(static_cast<char>(0x85)));
    EXPECT_FALSE(text::is_white_space_byte(static_cast<char>(0xa0)));
}

} // namespace
