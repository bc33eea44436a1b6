/*
 * Decodes base64 by shifting six bits per accepted character into an accumulator and writing three
 * bytes at every fourth one.
 */
#include "mail/base64.h"

namespace mail {

namespace {

int base64_value(char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

} // namespace

QByteArray decode_base64(const QByteArray& text)
{
    QByteArray out;
    out.reserve(text.size() / 4 * 3 + 2);
    unsigned int bits = 0;
    int count = 0;
    int pads = 0;
    for (const char c : text) {
        if (c == '=') {
            // Padding counts only once a group has two characters: in "TQ==" the second sign makes
            // 2 + 2 and ends the loop.
            if (count >= 2 && count + ++pads >= 4)
                break;
            continue;
        }
        const int value = base64_value(c);
        if (value < 0)
            continue;
        bits = (bits << 6) | unsigned(value);
        if (++count == 4) {
            out.append(char(bits >> 16)).append(char(bits >> 8)).append(char(bits));
            bits = 0;
            count = 0;
        }
    }
    // Two characters hold 12 bits, so the low 4 are dropped: "TQ" gives 1232 >> 4 = 77, "M". Three
    // hold 18 and lose 2.
    if (count == 2)
        out.append(char(bits >> 4));
    else if (count == 3)
        out.append(char(bits >> 10)).append(char(bits >> 2));
    return out;
}

} // namespace mail
