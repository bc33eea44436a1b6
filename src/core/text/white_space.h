#pragma once

// The one rule for white space in text, used wherever the program trims, splits or collapses it: the
// characters Python's str.isspace() accepts, so that decoded mail, the text taken from HTML and the
// entries the user types are trimmed alike. None of them lies outside the BMP, so a UTF-16 code unit can
// be tested on its own.
namespace text {

// True for the ASCII controls U+0009..U+000D and U+001C..U+001F, the space, NEL (U+0085), the no-break
// space (U+00A0), the Ogham space mark (U+1680), U+2000..U+200A, the line and paragraph separators
// (U+2028, U+2029), U+202F, U+205F and the ideographic space (U+3000). Zero-width characters
// (U+200B, U+FEFF) are not white space.
constexpr bool is_white_space(char32_t c)
{
    if ((c >= 0x09 && c <= 0x0d) || (c >= 0x1c && c <= 0x20) || c == 0x85 || c == 0xa0)
        return true;
    if (c < 0x1680)
        return false;
    return c == 0x1680 || (c >= 0x2000 && c <= 0x200a) || c == 0x2028 || c == 0x2029 || c == 0x202f ||
           c == 0x205f || c == 0x3000;
}

// The same rule for one byte of 7-bit text: bytes from 0x80 up are never white space on their own (in
// UTF-8 they are parts of a character).
constexpr bool is_white_space_byte(char c)
{
    return static_cast<unsigned char>(c) < 0x80 && is_white_space(static_cast<unsigned char>(c));
}

} // namespace text
