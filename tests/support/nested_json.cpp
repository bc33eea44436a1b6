/*
 * Gathers opening and closing brackets level by level and joins them around a 0; depth 0 gives
 * just that 0.
 */
#include "support/nested_json.h"

#include <algorithm>
#include <cstring>

namespace test_support {

QByteArray nested_json(const char* kinds, int depth)
{
    const std::size_t kind_count = std::strlen(kinds);
    QByteArray open;
    QByteArray close;
    for (int level = 0; level < depth; ++level) {
        const bool array = kinds[std::size_t(level) % kind_count] == 'a';
        open += array ? "[" : "{\"k\": ";
        close += array ? ']' : '}';
    }
    // The innermost level must close first: "ao" at depth 2 gathers ]} and needs }].
    std::reverse(close.begin(), close.end());
    return open + "0" + close;
}

} // namespace test_support
