/*
 * Finds the deepest bracket nesting in one pass with a few counters, so measuring needs no stack
 * of its own. Brackets inside strings do not count, and a backslash there keeps an escaped quote
 * from ending the string.
 */
#include "common/json_depth.hpp"

#include <algorithm>

namespace common {

int json_nesting_depth(std::string_view text) {
    int depth = 0, deepest = 0;
    bool in_string = false, escaped = false;
    for (const char c : text) {
        if (in_string) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            deepest = std::max(deepest, ++depth);
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return deepest;
}

}  // namespace common
