// The indexed look-up over the compiled-in IDNA tables finds, for every code point, the range that a
// binary search over the whole table finds.
#include "idna_data.hpp"
#include "range_index.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

namespace data = webstd::detail::idna_data;

void expect_whole_table_agreement(const std::uint32_t* starts, std::size_t count) {
    const webstd::detail::RangeIndex index(starts, count);
    std::size_t mismatches = 0;
    for (char32_t c = 0; c <= 0x10FFFF; ++c) {
        const auto expected = static_cast<std::size_t>(std::upper_bound(starts, starts + count, c) - starts) - 1;
        const std::size_t found = index.find(c);
        if (found != expected && ++mismatches <= 5)
            ADD_FAILURE() << "U+" << std::hex << static_cast<std::uint32_t>(c) << std::dec << ": range " << found
                          << ", expected " << expected;
    }
    EXPECT_EQ(mismatches, 0U);
}

TEST(IdnaTables, IndexedLookUpsAgreeWithTheWholeTable) {
    expect_whole_table_agreement(data::mapping_starts, data::mapping_count);
    expect_whole_table_agreement(data::property_starts, data::property_count);
    // Ranges starting on and next to block and ASCII boundaries, at the last code point, and a single range.
    const std::vector<std::vector<std::uint32_t>> tables = {
        {0},
        {0, 0x7F, 0x80, 0xFF, 0x100, 0x101, 0x1FF, 0x200, 0x10FF00, 0x10FFFF},
        {0, 0x10000},
    };
    for (const auto& table : tables) expect_whole_table_agreement(table.data(), table.size());
}

}  // namespace
