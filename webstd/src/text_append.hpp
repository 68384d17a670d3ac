#pragma once
// Building text from several pieces in one growth of the target. Chains of `+` on strings create a
// temporary per step, and GCC 12 at -O3 reports a false overlap (-Wrestrict) in the inlined copies.
#include <algorithm>
#include <initializer_list>
#include <string>
#include <string_view>

namespace webstd::detail {

// No piece may view `out` itself: reserving may move its text.
inline void append_all(std::string& out, std::initializer_list<std::string_view> pieces) {
    std::size_t size = out.size();
    for (std::string_view piece : pieces) size += piece.size();
    // Growth stays geometric, so that appending in a loop stays linear.
    if (size > out.capacity()) out.reserve(std::max(size, 2 * out.capacity()));
    for (std::string_view piece : pieces) out.append(piece);
}

}  // namespace webstd::detail
