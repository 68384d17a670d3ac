#pragma once
// Glob patterns over a whole label ("main", "editor-*", "pane-[0-9]"): `*` any run of characters,
// `?` one character, `[abc]`, `[a-z]` and `[!a-z]` (or `[^a-z]`) one character from (or outside) a set.
// A `]` right after the opening `[` (or its `!`) is a member. Characters are Unicode code points.
#include <string>
#include <string_view>
#include <vector>

#include "common/expected.hpp"

namespace korvo::config {

class Glob {
  public:
    // Fails on a `[` that is never closed or a range whose ends are reversed.
    static common::result<Glob> compile(std::string_view pattern);

    // True when the pattern matches all of `text`.
    bool matches(std::string_view text) const;
    const std::string& text() const { return text_; }

  private:
    struct Range {
        char32_t first;
        char32_t last;
    };
    struct Token {
        enum class Kind { literal, any_one, any_run, set } kind;
        char32_t literal = 0;
        bool negated = false;
        std::vector<Range> ranges{};
    };
    bool matches_one(const Token& token, char32_t c) const;

    std::string text_;
    std::vector<Token> tokens_;
};

}  // namespace korvo::config
