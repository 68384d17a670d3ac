/*
 * Compiles a label pattern into a list of tokens and matches labels against it. Pattern and label
 * go through the same decoding to code points, so `?` and sets count characters and not bytes.
 * Compiling reports malformed sets, which leaves matching with no errors to handle; it walks
 * tokens and input together and goes back only to the latest star.
 */
#include "config/glob.hpp"

namespace korvo::config {
namespace {

// UTF-8 to code points; an ill-formed byte reads as U+FFFD, so that any label can be compared.
std::u32string code_points(std::string_view text) {
    std::u32string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const auto lead = static_cast<unsigned char>(text[at]);
        std::size_t length = lead < 0x80             ? 1
                             : (lead & 0xE0) == 0xC0 ? 2
                             : (lead & 0xF0) == 0xE0 ? 3
                             : (lead & 0xF8) == 0xF0 ? 4
                                                     : 0;
        // The mask strips the length bits from the lead byte. For C3 A9, C3 leaves 3, and the loop
        // below adds the low six bits of A9: 3 * 64 + 41 = 233, which is U+00E9.
        char32_t code = length == 1 ? lead : length == 2 ? lead & 0x1F : length == 3 ? lead & 0x0F : lead & 0x07;
        bool well_formed = length != 0 && at + length <= text.size();
        for (std::size_t i = 1; well_formed && i < length; ++i) {
            const auto next = static_cast<unsigned char>(text[at + i]);
            well_formed = (next & 0xC0) == 0x80;
            code = (code << 6) | (next & 0x3F);
        }
        if (!well_formed) {
            out += U'\uFFFD';
            // Moves on one byte, not the announced length, so that a valid character after a
            // broken sequence survives: E2 82 41 reads as two U+FFFD and then "A".
            ++at;
            continue;
        }
        out += code;
        at += length;
    }
    return out;
}

}  // namespace

common::result<Glob> Glob::compile(std::string_view pattern) {
    Glob glob;
    glob.text_ = std::string(pattern);
    const std::u32string points = code_points(pattern);
    for (std::size_t at = 0; at < points.size(); ++at) {
        const char32_t c = points[at];
        if (c == U'*') {
            // Runs of stars mean the same as one.
            if (glob.tokens_.empty() || glob.tokens_.back().kind != Token::Kind::any_run) {
                glob.tokens_.push_back({Token::Kind::any_run});
            }
        } else if (c == U'?') {
            glob.tokens_.push_back({Token::Kind::any_one});
        } else if (c == U'[') {
            Token set{Token::Kind::set};
            std::size_t i = at + 1;
            if (i < points.size() && (points[i] == U'!' || points[i] == U'^')) {
                set.negated = true;
                ++i;
            }
            bool closed = false;
            // `first` makes a leading `]` a member, so "[]a]" holds "]" and "a", while "[]" counts
            // as unclosed.
            for (bool first = true; i < points.size(); first = false) {
                if (points[i] == U']' && !first) {
                    closed = true;
                    break;
                }
                char32_t low = points[i];
                char32_t high = low;
                // A "-" makes a range only between two members. In "[0-9]" three code points are
                // consumed at once; in "[a-]" the "-" is followed by the closing bracket and is a
                // plain member.
                if (i + 2 < points.size() && points[i + 1] == U'-' && points[i + 2] != U']') {
                    high = points[i + 2];
                    i += 3;
                } else {
                    i += 1;
                }
                if (high < low)
                    return common::fail("invalid glob pattern `" + glob.text_ + "`: reversed range in a set");
                set.ranges.push_back({low, high});
            }
            if (!closed) return common::fail("invalid glob pattern `" + glob.text_ + "`: a `[` is never closed");
            glob.tokens_.push_back(std::move(set));
            // Leaves `at` on the closing bracket; the loop's own increment steps past it.
            at = i;
        } else {
            glob.tokens_.push_back({Token::Kind::literal, c});
        }
    }
    return glob;
}

bool Glob::matches_one(const Token& token, char32_t c) const {
    switch (token.kind) {
        case Token::Kind::literal:
            return token.literal == c;
        case Token::Kind::any_one:
            return true;
        case Token::Kind::set: {
            bool member = false;
            for (const auto& range : token.ranges) member = member || (c >= range.first && c <= range.last);
            // For "[!a-z]" and "5", `member` is false and `negated` true, so the character
            // matches.
            return member != token.negated;
        }
        // Stars take no single character here; `matches` handles them before calling this.
        case Token::Kind::any_run:
            break;
    }
    return false;
}

bool Glob::matches(std::string_view text) const {
    const std::u32string input = code_points(text);
    // Greedy with one backtrack point: the latest star resumes one character further on each retry,
    // which is enough because an earlier star can never need to take more than it already could.
    std::size_t t = 0, p = 0;
    // `tokens_.size()` stands for "no star seen yet", as no token has that index.
    std::size_t star = tokens_.size(), resume = 0;
    while (t < input.size()) {
        if (p < tokens_.size() && tokens_[p].kind == Token::Kind::any_run) {
            star = p++;
            resume = t;
        } else if (p < tokens_.size() && matches_one(tokens_[p], input[t])) {
            ++p;
            ++t;
        } else if (star != tokens_.size()) {
            // With "*-b" on "a-a-b", the first "-" matches but "a" is not "b"; the star then takes
            // one character more until the last "-b" fits.
            p = star + 1;
            t = ++resume;
        } else {
            return false;
        }
    }
    while (p < tokens_.size() && tokens_[p].kind == Token::Kind::any_run) ++p;
    // Tokens left over mean the label was too short. Trailing stars were skipped since they match
    // nothing too, so "main*" accepts "main".
    return p == tokens_.size();
}

}  // namespace korvo::config
