/*
 * Converts labels between code points and Punycode, where the ASCII part comes first and every
 * other code point is an insertion, written as a variable-length number. That number combines how
 * far the code point value advances with where the insertion goes. Both directions run the same
 * state (n, delta or i, bias) and share threshold and adapt, so a change to one side must be
 * mirrored in the other. PositionCounts replaces the repeated scans of the label: the encoder
 * counts handled positions with it, the decoder finds free places.
 */
#include "punycode.hpp"

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

namespace webstd::detail {
namespace {

// These are the RFC 3492 parameters for Punycode; another value would give text that other
// implementations read differently.
constexpr std::uint32_t base = 36;
constexpr std::uint32_t t_min = 1;
constexpr std::uint32_t t_max = 26;
constexpr std::uint32_t skew = 38;
constexpr std::uint32_t damp = 700;
constexpr std::uint32_t initial_bias = 72;
constexpr std::uint32_t initial_n = 128;
constexpr std::uint32_t max_int = 0x7FFFFFFF;

// Picks the bias for the next number from the size of the last one. `points` counts the code
// points including the new one, so it is never zero. The loop runs while delta exceeds 35 * 26 / 2
// = 455, adding one digit position (36) for each division by 35.
std::uint32_t adapt(std::uint32_t delta, std::uint32_t points, bool first) {
    delta = first ? delta / damp : delta / 2;
    delta += delta / points;
    std::uint32_t k = 0;
    while (delta > ((base - t_min) * t_max) / 2) {
        delta /= base - t_min;
        k += base;
    }
    return k + (base - t_min + 1) * delta / (delta + skew);
}

char digit_to_char(std::uint32_t digit) { return static_cast<char>(digit < 26 ? 'a' + digit : '0' + digit - 26); }

// Letters of either case stand for 0 to 25 and digits for 26 to 35; the result `base` marks a
// character that is no digit.
std::uint32_t char_to_digit(char c) {
    if (c >= '0' && c <= '9') return static_cast<std::uint32_t>(c - '0' + 26);
    if (c >= 'A' && c <= 'Z') return static_cast<std::uint32_t>(c - 'A');
    if (c >= 'a' && c <= 'z') return static_cast<std::uint32_t>(c - 'a');
    return base;
}

// A digit below the threshold ends its number. With bias 72 the thresholds at k = 36, 72 and 108
// are 1, 1 and 26.
std::uint32_t threshold(std::uint32_t k, std::uint32_t bias) {
    return k <= bias ? t_min : (k >= bias + t_max ? t_max : k - bias);
}

// Counts over positions (a Fenwick tree): which positions are set, how many in a range, and where
// the k-th one is. It keeps both directions of Punycode in O(n log n) on long labels with many distinct
// code points, where the textbook loops are quadratic.
class PositionCounts {
  public:
    explicit PositionCounts(std::size_t size) : tree_(size + 1, 0) {}
    void add(std::size_t position, int amount) {
        // Slot 0 is unused, and i & (~i + 1) is the lowest set bit of i. Position 4 therefore
        // updates slots 5, 6, 8 and so on.
        for (std::size_t i = position + 1; i < tree_.size(); i += i & (~i + 1)) tree_[i] += amount;
    }
    // How many are set in [0, end).
    std::uint32_t before(std::size_t end) const {
        std::int64_t sum = 0;
        for (std::size_t i = end; i > 0; i -= i & (~i + 1)) sum += tree_[i];
        return static_cast<std::uint32_t>(sum);
    }
    // The position of the set one with `rank` set ones before it.
    std::size_t find(std::uint32_t rank) const {
        // Walks down by halving steps, skipping a block when its set positions all fit in what
        // remains of the rank. With places 0, 2 and 3 set, rank 1 gives 2. The rank must be below
        // the number of set positions, or the result is no valid position.
        std::size_t position = 0;
        std::size_t step = 1;
        while (step * 2 < tree_.size()) step *= 2;
        std::int64_t remaining = rank;
        for (; step > 0; step /= 2) {
            if (position + step < tree_.size() && tree_[position + step] <= remaining) {
                position += step;
                remaining -= tree_[position];
            }
        }
        return position;
    }

  private:
    std::vector<std::int64_t> tree_;
};

}  // namespace

std::optional<std::string> punycode_encode(std::u32string_view label) {
    std::string out;
    // Code points already handled (below n) are counted by position; the others wait, by value.
    PositionCounts handled_at(label.size());
    std::vector<std::pair<char32_t, std::size_t>> pending;
    for (std::size_t p = 0; p < label.size(); ++p) {
        if (label[p] < 0x80) {
            out += static_cast<char>(label[p]);
            handled_at.add(p, 1);
        } else {
            pending.emplace_back(label[p], p);
        }
    }
    // Sorting by value, then position, gives the order in which the decoder inserts.
    std::sort(pending.begin(), pending.end());
    const auto basic = static_cast<std::uint32_t>(out.size());
    std::uint32_t handled = basic;
    if (basic > 0) out += '-';
    std::uint32_t n = initial_n;
    std::uint32_t delta = 0;
    std::uint32_t bias = initial_bias;
    for (std::size_t next = 0; next < pending.size();) {
        const std::uint32_t m = pending[next].first;
        const std::uint32_t step = handled + 1;
        // Dividing instead of multiplying keeps the test itself from overflowing. m is never below
        // n, because the values come in ascending order and n is one past the last.
        if (m - n > (max_int - delta) / step) return std::nullopt;
        delta += (m - n) * step;
        n = m;
        // Each occurrence of n, in order, is preceded by the handled code points since the last one.
        std::size_t end = next;
        std::size_t scanned = 0;
        for (; end < pending.size() && pending[end].first == n; ++end) {
            const std::size_t p = pending[end].second;
            const std::uint32_t smaller = handled_at.before(p) - handled_at.before(scanned);
            if (smaller > max_int - delta) return std::nullopt;
            delta += smaller;
            std::uint32_t q = delta;
            for (std::uint32_t k = base;; k += base) {
                const std::uint32_t t = threshold(k, bias);
                if (q < t) break;
                out += digit_to_char(t + (q - t) % (base - t));
                q = (q - t) / (base - t);
            }
            out += digit_to_char(q);
            bias = adapt(delta, handled + 1, handled == basic);
            delta = 0;
            ++handled;
            scanned = p + 1;
        }
        // The handled code points after the last occurrence still count towards the next number.
        const std::uint32_t rest = handled_at.before(label.size()) - handled_at.before(scanned);
        if (rest > max_int - delta) return std::nullopt;
        delta += rest;
        for (std::size_t k = next; k < end; ++k) handled_at.add(pending[k].second, 1);
        next = end;
        ++delta;
        ++n;
    }
    return out;
}

std::optional<std::u32string> punycode_decode(std::string_view encoded) {
    // Each code point is recorded with the index it was inserted at; their final places are found
    // afterwards, last insertion first.
    std::vector<std::pair<char32_t, std::uint32_t>> insertions;
    // The last hyphen is the separator, since the ASCII part may contain hyphens itself. With a
    // hyphen only at the front, basic is 0 and that hyphen is then rejected as a digit.
    const std::size_t delimiter = encoded.rfind('-');
    const std::size_t basic = delimiter == std::string_view::npos ? 0 : delimiter;
    for (std::size_t j = 0; j < basic; ++j) {
        if (static_cast<unsigned char>(encoded[j]) >= 0x80) return std::nullopt;
        insertions.emplace_back(static_cast<char32_t>(encoded[j]), static_cast<std::uint32_t>(j));
    }
    std::uint32_t n = initial_n;
    std::uint32_t i = 0;
    std::uint32_t bias = initial_bias;
    for (std::size_t index = basic > 0 ? basic + 1 : 0; index < encoded.size();) {
        const std::uint32_t old_i = i;
        std::uint32_t w = 1;
        for (std::uint32_t k = base;; k += base) {
            // The input ended in the middle of a number.
            if (index >= encoded.size()) return std::nullopt;
            const std::uint32_t digit = char_to_digit(encoded[index++]);
            if (digit >= base) return std::nullopt;
            if (digit > (max_int - i) / w) return std::nullopt;
            i += digit * w;
            const std::uint32_t t = threshold(k, bias);
            if (digit < t) break;
            if (w > max_int / (base - t)) return std::nullopt;
            w *= base - t;
        }
        const auto points = static_cast<std::uint32_t>(insertions.size() + 1);
        // The ++i below keeps i above 0 after an insertion, so old_i is 0 only for the first
        // number.
        bias = adapt(i - old_i, points, old_i == 0);
        if (i / points > max_int - n) return std::nullopt;
        // Each full pass over the possible places raises n by one and the remainder is the place.
        // For "bcher-kva", i is 745 with 6 points, so n becomes 128 + 124 = 252 and the place is
        // 1.
        n += i / points;
        i %= points;
        if (n > 0x10FFFF) return std::nullopt;
        insertions.emplace_back(static_cast<char32_t>(n), i);
        ++i;
    }
    std::u32string out(insertions.size(), U'\0');
    PositionCounts free_places(insertions.size());
    for (std::size_t p = 0; p < insertions.size(); ++p) free_places.add(p, 1);
    // A later insertion shifts earlier ones, so only the last index is final. Going backwards,
    // each index counts just the places still free: in "bcher-kva" U+00FC takes place 1, then "r"
    // with index 4 lands at place 5. An index never exceeds r, and r + 1 places are free, so find
    // succeeds.
    for (std::size_t r = insertions.size(); r-- > 0;) {
        const std::size_t place = free_places.find(insertions[r].second);
        out[place] = insertions[r].first;
        free_places.add(place, -1);
    }
    return out;
}

}  // namespace webstd::detail
