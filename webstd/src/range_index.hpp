#pragma once
// Look-ups in tables of sorted range starts, the form of the compiled-in IDNA data (idna_data.hpp).
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

namespace webstd::detail {

// The range that holds a code point, in a table of sorted range starts beginning at 0. An index built
// once from the table gives, for each block of 256 code points, the ranges that cover it, and ASCII has
// its ranges listed outright, so a lookup searches a handful of starts instead of the whole table.
class RangeIndex {
  public:
    RangeIndex(const std::uint32_t* starts, std::size_t count) : starts_(starts) {
        for (std::size_t block = 0; block < first_in_block_.size(); ++block)
            first_in_block_[block] = search(0, count, static_cast<std::uint32_t>(block << block_bits));
        for (std::uint32_t c = 0; c < ascii_.size(); ++c) ascii_[c] = search(0, count, c);
    }

    // `c` is at most U+10FFFF.
    std::size_t find(char32_t c) const {
        if (c < ascii_.size()) return ascii_[c];
        const std::size_t block = c >> block_bits;
        return search(first_in_block_[block], first_in_block_[block + 1] + 1, c);
    }

  private:
    static constexpr unsigned block_bits = 8;

    // The last range in [from, to) that starts at or before `c`; the one at `from` does.
    std::size_t search(std::size_t from, std::size_t to, std::uint32_t c) const {
        return static_cast<std::size_t>(std::upper_bound(starts_ + from, starts_ + to, c) - starts_) - 1;
    }

    const std::uint32_t* starts_;
    // One more block than the code space has, holding the last range, bounds the search in the last block.
    std::array<std::size_t, (0x110000 >> block_bits) + 1> first_in_block_{};
    std::array<std::size_t, 0x80> ascii_{};
};

}  // namespace webstd::detail
