/*
 * Escapes bytes as "%XX" according to a chosen encode set, and turns such escapes back into bytes.
 * Membership lives in one table per set, computed at compile time, so encoding costs one lookup
 * per byte. percent_encode wraps percent_encode_into, which appends to an existing string;
 * decoding needs no table, as it accepts an escape of any byte.
 */
#include "webstd/percent_encode.hpp"

#include <array>

namespace webstd {
namespace {

using Table = std::array<std::array<bool, 256>, 8>;

// The enum value is the row number, so every EncodeSet value has to stay below the 8 rows of
// Table.
constexpr Table make_tables() {
    Table t{};
    auto set = [&t](EncodeSet s, unsigned char c) { t[static_cast<std::size_t>(s)][c] = true; };
    const EncodeSet all[] = {EncodeSet::c0_control,    EncodeSet::fragment,       EncodeSet::query,
                             EncodeSet::special_query, EncodeSet::path,           EncodeSet::userinfo,
                             EncodeSet::component,     EncodeSet::form_urlencoded};
    // Each set contains the previous one in this chain, except that the query sets branch off.
    for (EncodeSet s : all) {
        for (int c = 0; c < 0x20; ++c) set(s, static_cast<unsigned char>(c));
        // Bytes from 0x80 up are in every set, so UTF-8 text is escaped byte by byte: U+00E9
        // becomes "%C3%A9".
        for (int c = 0x7F; c < 0x100; ++c) set(s, static_cast<unsigned char>(c));
    }
    for (unsigned char c : std::string_view(" \"<>`")) set(EncodeSet::fragment, c);
    const EncodeSet from_query[] = {EncodeSet::query,    EncodeSet::special_query, EncodeSet::path,
                                    EncodeSet::userinfo, EncodeSet::component,     EncodeSet::form_urlencoded};
    for (EncodeSet s : from_query)
        for (unsigned char c : std::string_view(" \"#<>")) set(s, c);
    set(EncodeSet::special_query, '\'');
    const EncodeSet from_path[] = {EncodeSet::path, EncodeSet::userinfo, EncodeSet::component,
                                   EncodeSet::form_urlencoded};
    for (EncodeSet s : from_path)
        for (unsigned char c : std::string_view("?^`{}")) set(s, c);
    const EncodeSet from_userinfo[] = {EncodeSet::userinfo, EncodeSet::component, EncodeSet::form_urlencoded};
    for (EncodeSet s : from_userinfo)
        for (unsigned char c : std::string_view("/:;=@[\\]|")) set(s, c);
    // "%" joins only these two sets. The others leave existing escapes alone: "%41" stays as it is
    // under path but becomes "%2541" under component.
    for (EncodeSet s : {EncodeSet::component, EncodeSet::form_urlencoded})
        for (unsigned char c : std::string_view("$%&+,")) set(s, c);
    for (unsigned char c : std::string_view("!'()~")) set(EncodeSet::form_urlencoded, c);
    return t;
}

constexpr Table tables = make_tables();
constexpr char hex_digits[] = "0123456789ABCDEF";

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

bool in_encode_set(unsigned char byte, EncodeSet set) { return tables[static_cast<std::size_t>(set)][byte]; }

// Unescaped stretches are copied whole. With the query set, "a b" appends "a", then "%20", and the
// tail "b" after the loop. `input` must not view `out`, whose text may move as it grows.
void percent_encode_into(std::string& out, std::string_view input, EncodeSet set) {
    const auto& table = tables[static_cast<std::size_t>(set)];
    std::size_t run = 0;  // start of the pending stretch that needs no encoding
    for (std::size_t i = 0; i < input.size(); ++i) {
        const auto byte = static_cast<unsigned char>(input[i]);
        if (!table[byte]) continue;
        out.append(input.data() + run, i - run);
        const char encoded[3] = {'%', hex_digits[byte >> 4], hex_digits[byte & 0xF]};
        out.append(encoded, 3);
        run = i + 1;
    }
    out.append(input.data() + run, input.size() - run);
}

std::string percent_encode(std::string_view input, EncodeSet set) {
    std::string out;
    out.reserve(input.size());
    percent_encode_into(out, input, set);
    return out;
}

// A "%" without two hex digits after it is kept literally, so this cannot fail. Decoding is a
// single pass ("%2541" gives "%41"), "+" stays "+", and the result need not be valid UTF-8.
std::string percent_decode(std::string_view input) {
    std::string out;
    out.reserve(input.size());
    for (std::size_t i = 0; i < input.size(); ++i) {
        if (input[i] == '%' && i + 2 < input.size()) {
            const int high = hex_value(input[i + 1]);
            const int low = hex_value(input[i + 2]);
            if (high >= 0 && low >= 0) {
                out.push_back(static_cast<char>(high * 16 + low));
                i += 2;
                continue;
            }
        }
        out.push_back(input[i]);
    }
    return out;
}

}  // namespace webstd
