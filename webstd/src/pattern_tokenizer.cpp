/*
 * Turns pattern text into a flat token list in one left-to-right scan, choosing each token's kind
 * by its first code point. tokenize builds a Tokenizer for a single call; its run loop hands
 * parentheses to regexp, and tokens are stored through add, which also moves the scan past them.
 * index_ marks the start of the current token and next_index_ is the read cursor, so reading ahead
 * commits nothing until add runs. Problems go through error, where the policy decides between
 * stopping and carrying on.
 */
#include "pattern_tokenizer.hpp"

#include "common/utf8.hpp"

#include <unicode/uchar.h>

namespace webstd::detail {

// "$" and "_" pass in either position, while U+200C and U+200D pass only after the first code
// point, so a name cannot begin with an invisible character.
bool is_valid_name_code_point(char32_t c, bool first) {
    if (c == '$' || c == '_') return true;
    if (first) return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ID_START);
    return c == 0x200C || c == 0x200D || u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ID_CONTINUE);
}

namespace {

class Tokenizer {
  public:
    Tokenizer(std::u32string_view input, TokenizePolicy policy) : input_(input), policy_(policy) {}

    common::expected<std::vector<Token>, UrlPatternError> run() {
        while (index_ < input_.size()) {
            next_index_ = index_;
            const char32_t c = next();
            if (c == '*') {
                add_default(TokenType::asterisk);
                continue;
            }
            if (c == '+' || c == '?') {
                add_default(TokenType::other_modifier);
                continue;
            }
            if (c == '\\') {
                // A backslash in last place has nothing to escape, and calling next() here would
                // read past the end.
                if (index_ == input_.size() - 1) {
                    if (!error(next_index_, index_)) return failure();
                    continue;
                }
                // The token's index stays at the backslash while its value holds only the code
                // point after it: "\:" at offset 0 gives index 0 and value ":", and the scan
                // resumes at 2.
                const std::size_t escaped_index = next_index_;
                next();
                add(TokenType::escaped_character, next_index_, escaped_index, next_index_ - escaped_index);
                continue;
            }
            if (c == '{') {
                add_default(TokenType::open);
                continue;
            }
            if (c == '}') {
                add_default(TokenType::close);
                continue;
            }
            if (c == ':') {
                std::size_t name_position = next_index_;
                const std::size_t name_start = name_position;
                // name_position moves only past accepted code points, so the one that ends the
                // name is left for the next token. For ":id/" the loop stops with name_position 3,
                // giving value "id" at index 0, and "/" is read again.
                while (name_position < input_.size()) {
                    next_index_ = name_position;
                    const char32_t n = next();
                    if (!is_valid_name_code_point(n, name_position == name_start)) break;
                    name_position = next_index_;
                }
                if (name_position <= name_start) {
                    if (!error(name_start, index_)) return failure();
                    continue;
                }
                add(TokenType::name, name_position, name_start, name_position - name_start);
                continue;
            }
            if (c == '(') {
                if (!regexp()) return failure();
                continue;
            }
            add_default(TokenType::character);
        }
        // Even empty input yields this closing token, whose index is the input length and whose
        // value is empty. The list is then moved out, so run works once per object.
        add(TokenType::end, index_, index_, 0);
        return std::move(tokens_);
    }

  private:
    // There is no bounds check; callers first make sure that next_index_ is inside the input.
    char32_t next() { return input_[next_index_++]; }

    void add(TokenType type, std::size_t next_position, std::size_t value_position, std::size_t value_length) {
        // The token records index_ as its start, so it has to be stored before index_ moves on.
        tokens_.push_back(
            Token{type, index_, common::code_points_to_utf8(input_.substr(value_position, value_length))});
        index_ = next_position;
    }
    void add_default(TokenType type) { add(type, next_index_, index_, next_index_ - index_); }

    // Strict tokenizing stops at the first error; lenient tokenizing keeps it as an invalid character.
    bool error(std::size_t next_position, std::size_t value_position) {
        if (policy_ == TokenizePolicy::strict) {
            error_position_ = value_position;
            return false;
        }
        add(TokenType::invalid_character, next_position, value_position, next_position - value_position);
        return true;
    }

    common::unexpected<UrlPatternError> failure() const {
        return common::unexpected(UrlPatternError{UrlPatternErrorKind::invalid_pattern,
                                                  "invalid pattern at offset " + std::to_string(error_position_)});
    }

    // A custom regular expression in parentheses: ASCII only, groups inside must be non-capturing.
    bool regexp() {
        // Depth counts the open parentheses, the token's own included. For "(a(?:b)c)" it goes 1,
        // 2, 1, 0, leaving start 1 and position 9, so the length is 9 - 1 - 1 = 7 and the value is
        // "a(?:b)c".
        std::size_t depth = 1;
        std::size_t position = next_index_;
        const std::size_t start = position;
        bool bad = false;
        while (position < input_.size()) {
            next_index_ = position;
            char32_t c = next();
            if (c >= 0x80) {
                bad = true;
                break;
            }
            // A leading "?" would change the kind of the outer group itself.
            if (position == start && c == '?') {
                bad = true;
                break;
            }
            if (c == '\\') {
                if (position == input_.size() - 1) {
                    bad = true;
                    break;
                }
                c = next();
                if (c >= 0x80) {
                    bad = true;
                    break;
                }
                // Both code points of an escape are skipped together, so "\)" does not lower the
                // depth.
                position = next_index_;
                continue;
            }
            if (c == ')') {
                if (--depth == 0) {
                    position = next_index_;
                    break;
                }
            } else if (c == '(') {
                ++depth;
                if (position == input_.size() - 1) {
                    bad = true;
                    break;
                }
                const std::size_t temporary = next_index_;
                if (next() != '?') {
                    bad = true;
                    break;
                }
                // The look-ahead is undone, so the "?" is scanned again as ordinary content.
                next_index_ = temporary;
            }
            position = next_index_;
        }
        // Under the lenient policy only the "(" becomes an invalid character, and the text after
        // it is tokenized afresh.
        if (bad) return error(start, index_);
        if (depth != 0) return error(start, index_);
        const std::size_t length = position - start - 1;
        if (length == 0) return error(start, index_);
        add(TokenType::regexp, position, start, length);
        return true;
    }

    std::u32string_view input_;
    TokenizePolicy policy_;
    std::vector<Token> tokens_;
    std::size_t index_ = 0;
    std::size_t next_index_ = 0;
    std::size_t error_position_ = 0;
};

}  // namespace

common::expected<std::vector<Token>, UrlPatternError> tokenize(std::u32string_view input, TokenizePolicy policy) {
    return Tokenizer(input, policy).run();
}

}  // namespace webstd::detail
