/*
 * Parses a pattern string into a list of parts and writes such a list out again, as an anchored
 * regular expression with group names or as normalised pattern text. PatternParser walks the
 * tokens once and collects plain text until a group or the end forces it out as a fixed part.
 * Wildcard parts keep their type but not their regexp, so the generators rebuild it and need the
 * options used for parsing. The pattern generator adds braces or escapes where its output would
 * otherwise be read back differently.
 */
#include "pattern_parser.hpp"

#include "pattern_tokenizer.hpp"
#include "text_append.hpp"
#include "common/utf8.hpp"

#include <algorithm>
#include <unordered_set>

namespace webstd::detail {
namespace {

constexpr std::string_view full_wildcard_regexp = ".*";

// Takes as few characters outside the delimiter as it can, but at least one: "/" gives [^\/]+? and
// an empty delimiter gives [^]+?, which in ECMAScript syntax excludes nothing.
std::string segment_wildcard_regexp(const PatternOptions& options) {
    std::string out;
    append_all(out, {"[^", escape_regexp_string(options.delimiter), "]+?"});
    return out;
}

std::string_view modifier_text(PartModifier modifier) {
    switch (modifier) {
        case PartModifier::optional:
            return "?";
        case PartModifier::zero_or_more:
            return "*";
        case PartModifier::one_or_more:
            return "+";
        case PartModifier::none:
            break;
    }
    return "";
}

common::unexpected<UrlPatternError> parse_error(std::string text) {
    return common::unexpected(UrlPatternError{UrlPatternErrorKind::invalid_pattern, std::move(text)});
}

// Good for one run, as run() moves parts_ out at the end. The options and the encoder are held by
// reference, so both must outlive the parser.
class PatternParser {
  public:
    PatternParser(std::vector<Token> tokens, const PatternOptions& options, const EncodingCallback& encode)
        : tokens_(std::move(tokens)),
          options_(options),
          encode_(encode),
          segment_wildcard_(segment_wildcard_regexp(options)) {}

    // Each pass handles one group, one piece of plain text or the end. With "/" as the prefix
    // option, "/:id" gives one part with the prefix "/", whereas in "a:id" the "a" becomes fixed
    // text ahead of the group.
    common::expected<std::vector<Part>, UrlPatternError> run() {
        while (index_ < tokens_.size()) {
            const Token* char_token = try_consume(TokenType::character);
            const Token* name_token = try_consume(TokenType::name);
            const Token* regexp_or_wildcard = try_consume_regexp_or_wildcard(name_token);
            if (name_token != nullptr || regexp_or_wildcard != nullptr) {
                std::string prefix = char_token != nullptr ? char_token->value : std::string();
                // Only a character equal to the prefix option stays with the group; another one
                // joins the fixed text, out of reach of the group's modifier.
                if (!prefix.empty() && prefix != options_.prefix) {
                    pending_fixed_ += prefix;
                    prefix.clear();
                }
                if (auto r = flush_pending(); !r) return common::unexpected(r.error());
                const Token* modifier = try_consume_modifier();
                if (auto r = add_part(prefix, name_token, regexp_or_wildcard, "", modifier); !r)
                    return common::unexpected(r.error());
                continue;
            }
            // A character taken above with no group after it is already consumed, so it must be
            // kept here or it would be lost.
            const Token* fixed = char_token;
            if (fixed == nullptr) fixed = try_consume(TokenType::escaped_character);
            if (fixed != nullptr) {
                pending_fixed_ += fixed->value;
                continue;
            }
            if (try_consume(TokenType::open) != nullptr) {
                // In {abc} this first call takes the whole text, so the suffix stays empty and
                // add_part can look at the prefix alone when there is no name or regexp.
                std::string prefix = consume_text();
                const Token* group_name = try_consume(TokenType::name);
                const Token* group_regexp = try_consume_regexp_or_wildcard(group_name);
                std::string suffix = consume_text();
                if (try_consume(TokenType::close) == nullptr) return unexpected_token();
                const Token* modifier = try_consume_modifier();
                if (auto r = add_part(prefix, group_name, group_regexp, suffix, modifier); !r)
                    return common::unexpected(r.error());
                continue;
            }
            if (auto r = flush_pending(); !r) return common::unexpected(r.error());
            // Only the end is accepted here; a "}" that closes nothing or a "+" after plain text
            // is an error.
            if (try_consume(TokenType::end) == nullptr) return unexpected_token();
        }
        return std::move(parts_);
    }

  private:
    // Moves on only when the type fits, so callers can try one type after another. The pointer
    // stays valid because tokens_ does not change during run().
    const Token* try_consume(TokenType type) {
        if (index_ >= tokens_.size() || tokens_[index_].type != type) return nullptr;
        return &tokens_[index_++];
    }
    const Token* try_consume_modifier() {
        if (const Token* t = try_consume(TokenType::other_modifier)) return t;
        return try_consume(TokenType::asterisk);
    }
    const Token* try_consume_regexp_or_wildcard(const Token* name_token) {
        const Token* t = try_consume(TokenType::regexp);
        // After a name the asterisk is left for try_consume_modifier, so ":id*" repeats the named
        // group, while "**" is a wildcard followed by a modifier.
        if (name_token == nullptr && t == nullptr) t = try_consume(TokenType::asterisk);
        return t;
    }
    std::string consume_text() {
        std::string result;
        while (true) {
            const Token* t = try_consume(TokenType::character);
            if (t == nullptr) t = try_consume(TokenType::escaped_character);
            if (t == nullptr) break;
            result += t->value;
        }
        return result;
    }
    common::unexpected<UrlPatternError> unexpected_token() const {
        const Token& t = tokens_[std::min(index_, tokens_.size() - 1)];
        return parse_error("unexpected token at offset " + std::to_string(t.index));
    }

    // Encodes the collected text as one string, so "a{b}c" gives a single part. It has to run
    // before a later part is added, or the parts would be out of order.
    common::expected<void, UrlPatternError> flush_pending() {
        if (pending_fixed_.empty()) return {};
        auto encoded = encode_(pending_fixed_);
        if (!encoded) return common::unexpected(encoded.error());
        pending_fixed_.clear();
        parts_.push_back(Part{PartType::fixed_text, std::move(*encoded), PartModifier::none, "", "", ""});
        return {};
    }

    common::expected<void, UrlPatternError> add_part(const std::string& prefix, const Token* name_token,
                                                     const Token* regexp_or_wildcard, const std::string& suffix,
                                                     const Token* modifier_token) {
        PartModifier modifier = PartModifier::none;
        if (modifier_token != nullptr) {
            if (modifier_token->value == "?")
                modifier = PartModifier::optional;
            else if (modifier_token->value == "*")
                modifier = PartModifier::zero_or_more;
            else if (modifier_token->value == "+")
                modifier = PartModifier::one_or_more;
        }
        // Braces around plain text with no modifier add nothing, so the text joins its neighbours.
        if (name_token == nullptr && regexp_or_wildcard == nullptr && modifier == PartModifier::none) {
            pending_fixed_ += prefix;
            return {};
        }
        if (auto r = flush_pending(); !r) return r;
        if (name_token == nullptr && regexp_or_wildcard == nullptr) {
            if (prefix.empty()) return {};
            auto encoded = encode_(prefix);
            if (!encoded) return common::unexpected(encoded.error());
            parts_.push_back(Part{PartType::fixed_text, std::move(*encoded), modifier, "", "", ""});
            return {};
        }
        std::string regexp_value;
        if (regexp_or_wildcard == nullptr)
            regexp_value = segment_wildcard_;
        else if (regexp_or_wildcard->type == TokenType::asterisk)
            regexp_value = full_wildcard_regexp;
        else
            regexp_value = regexp_or_wildcard->value;
        PartType type = PartType::regexp;
        // Comparing the text and not the token makes a typed-out ([^\/]+?) under the "/" delimiter
        // the same as a bare name, and (.*) the same as "*". generate_regexp restores the cleared
        // value.
        if (regexp_value == segment_wildcard_) {
            type = PartType::segment_wildcard;
            regexp_value.clear();
        } else if (regexp_value == full_wildcard_regexp) {
            type = PartType::full_wildcard;
            regexp_value.clear();
        }
        // Unnamed groups are numbered from 0 and named ones use up no number: ":a" and then two
        // unnamed groups give a, 0 and 1.
        std::string name;
        if (name_token != nullptr)
            name = name_token->value;
        else
            name = std::to_string(next_numeric_name_++);
        if (!names_.insert(name).second) return parse_error("duplicate group name \"" + name + "\"");
        auto encoded_prefix = encode_(prefix);
        if (!encoded_prefix) return common::unexpected(encoded_prefix.error());
        auto encoded_suffix = encode_(suffix);
        if (!encoded_suffix) return common::unexpected(encoded_suffix.error());
        parts_.push_back(Part{type, std::move(regexp_value), modifier, std::move(name), std::move(*encoded_prefix),
                              std::move(*encoded_suffix)});
        return {};
    }

    std::vector<Token> tokens_;
    const PatternOptions& options_;
    const EncodingCallback& encode_;
    std::string segment_wildcard_;
    std::vector<Part> parts_;
    std::unordered_set<std::string> names_;
    std::string pending_fixed_;
    std::size_t index_ = 0;
    std::size_t next_numeric_name_ = 0;
};

char32_t first_code_point(std::string_view s) {
    const std::u32string cps = common::utf8_to_code_points(s.substr(0, std::min<std::size_t>(s.size(), 4)));
    return cps.empty() ? 0 : cps.front();
}

// Steps back over continuation bytes (10xxxxxx) to the lead byte: for C3 A9, start goes from 2 to
// 1 and then to 0, and both bytes are decoded.
char32_t last_code_point(std::string_view s) {
    std::size_t start = s.size();
    while (start > 0 && (static_cast<unsigned char>(s[start - 1]) & 0xC0) == 0x80) --start;
    if (start > 0) --start;
    const std::u32string cps = common::utf8_to_code_points(s.substr(start));
    return cps.empty() ? 0 : cps.back();
}

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// Working byte by byte is enough, because the bytes of a multi-byte UTF-8 character are 0x80 or
// higher and cannot match the ASCII set.
std::string escape_pattern_string(std::string_view input) {
    std::string out;
    out.reserve(input.size());
    for (char c : input) {
        if (std::string_view("+*?:{}()\\").find(c) != std::string_view::npos) out += '\\';
        out += c;
    }
    return out;
}

std::string escape_regexp_string(std::string_view input) {
    std::string out;
    out.reserve(input.size());
    for (char c : input) {
        if (std::string_view(".+*?^${}()[]|/\\").find(c) != std::string_view::npos) out += '\\';
        out += c;
    }
    return out;
}

common::expected<std::vector<Part>, UrlPatternError> parse_pattern(std::string_view input,
                                                                   const PatternOptions& options,
                                                                   const EncodingCallback& encode) {
    auto tokens = tokenize(common::utf8_to_code_points(input), TokenizePolicy::strict);
    if (!tokens) return common::unexpected(tokens.error());
    return PatternParser(std::move(*tokens), options, encode).run();
}

// Each part other than fixed text adds one name and one capturing group; the other brackets added
// here are (?:...), to keep names and captures in step. With "/" as both prefix and delimiter,
// "/:id" gives ^(?:\/([^\/]+?))$.
RegexpAndNames generate_regexp(const std::vector<Part>& parts, const PatternOptions& options) {
    RegexpAndNames out;
    std::string& r = out.regexp;
    r += '^';
    for (const Part& part : parts) {
        const std::string_view modifier = modifier_text(part.modifier);
        if (part.type == PartType::fixed_text) {
            if (part.modifier == PartModifier::none)
                r += escape_regexp_string(part.value);
            else
                append_all(r, {"(?:", escape_regexp_string(part.value), ")", modifier});
            continue;
        }
        out.names.push_back(part.name);
        std::string value = part.value;
        if (part.type == PartType::segment_wildcard)
            value = segment_wildcard_regexp(options);
        else if (part.type == PartType::full_wildcard)
            value = full_wildcard_regexp;
        const bool single = part.modifier == PartModifier::none || part.modifier == PartModifier::optional;
        // For repeats the capture surrounds the repetition, since a capture that is itself
        // repeated keeps only its last round.
        if (part.prefix.empty() && part.suffix.empty()) {
            if (single)
                append_all(r, {"(", value, ")", modifier});
            else
                append_all(r, {"((?:", value, ")", modifier, ")"});
            continue;
        }
        const std::string prefix = escape_regexp_string(part.prefix);
        const std::string suffix = escape_regexp_string(part.suffix);
        if (single) {
            append_all(r, {"(?:", prefix, "(", value, ")", suffix, ")", modifier});
            continue;
        }
        // Rounds are joined by suffix and prefix, while the outermost ones stay outside the
        // capture: "/:id+" gives (?:\/((?:[^\/]+?)(?:\/(?:[^\/]+?))*)), so "/a/b" captures "a/b".
        append_all(r, {"(?:", prefix, "((?:", value, ")(?:", suffix, prefix, "(?:", value, "))*)", suffix, ")"});
        // The form above needs at least one round; this lets it match none.
        if (part.modifier == PartModifier::zero_or_more) r += "?";
    }
    r += "$";
    return out;
}

std::string generate_pattern_string(const std::vector<Part>& parts, const PatternOptions& options) {
    std::string result;
    const std::string segment_wildcard = segment_wildcard_regexp(options);
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const Part& part = parts[i];
        const Part* previous = i > 0 ? &parts[i - 1] : nullptr;
        const Part* next = i + 1 < parts.size() ? &parts[i + 1] : nullptr;
        const std::string_view modifier = modifier_text(part.modifier);
        if (part.type == PartType::fixed_text) {
            if (part.modifier == PartModifier::none)
                result += escape_pattern_string(part.value);
            else
                append_all(result, {"{", escape_pattern_string(part.value), "}", modifier});
            continue;
        }
        // A leading digit marks a number handed out by add_part, which is not written to the
        // pattern.
        const bool custom_name = !part.name.empty() && !is_ascii_digit(part.name[0]);
        bool needs_grouping = !part.suffix.empty() || (!part.prefix.empty() && part.prefix != options.prefix);
        // Without braces, ":id" before the fixed text "x" would be read as the name "idx", and
        // before an unnamed group "(x)" it would take that as its own regexp. The result is
        // {:id}x.
        if (!needs_grouping && custom_name && part.type == PartType::segment_wildcard &&
            part.modifier == PartModifier::none && next != nullptr && next->prefix.empty() && next->suffix.empty()) {
            if (next->type == PartType::fixed_text)
                needs_grouping = !next->value.empty() && is_valid_name_code_point(first_code_point(next->value), false);
            else
                needs_grouping = !next->name.empty() && is_ascii_digit(next->name[0]);
        }
        // In "/{:id}?" the slash is fixed text; written as "/:id?" it would become the group's
        // prefix and turn optional with it.
        if (!needs_grouping && part.prefix.empty() && previous != nullptr && previous->type == PartType::fixed_text &&
            !previous->value.empty() && !options.prefix.empty() &&
            last_code_point(previous->value) == first_code_point(options.prefix))
            needs_grouping = true;
        if (needs_grouping) result += "{";
        result += escape_pattern_string(part.prefix);
        if (custom_name) append_all(result, {":", part.name});
        if (part.type == PartType::regexp) {
            append_all(result, {"(", part.value, ")"});
        } else if (part.type == PartType::segment_wildcard && !custom_name) {
            // An unnamed segment wildcard has no short form, so its regexp is spelled out.
            append_all(result, {"(", segment_wildcard, ")"});
        } else if (part.type == PartType::full_wildcard) {
            // In "(a)(.*)" a bare "*" would be read as the modifier of the first group, and after
            // a name as the modifier of that name, so these cases keep the long form.
            if (!custom_name && (previous == nullptr || previous->type == PartType::fixed_text ||
                                 previous->modifier != PartModifier::none || needs_grouping || !part.prefix.empty()))
                result += "*";
            else
                append_all(result, {"(", full_wildcard_regexp, ")"});
        }
        // With the suffix "x" the result is {:id\x}, as {:idx} would name the group "idx".
        if (part.type == PartType::segment_wildcard && custom_name && !part.suffix.empty() &&
            is_valid_name_code_point(first_code_point(part.suffix), false))
            result += "\\";
        result += escape_pattern_string(part.suffix);
        if (needs_grouping) result += "}";
        // Placed after the closing brace, the modifier covers prefix and suffix too.
        result += modifier;
    }
    return result;
}

}  // namespace webstd::detail
