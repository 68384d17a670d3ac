/*
 * Rewrites a pattern in one pass from left to right, appending PCRE2 text for each piece it
 * accepts and stopping at the first one it refuses. The loop in run() calls atom_or_operator(),
 * which hands escapes, classes and quantifiers to their own methods; these share the read
 * position, the output and a flag that tells whether a quantifier may come next. A refusal travels
 * back as false with its text in error_, which run() turns into the returned error. One step
 * reaches back into finished output: a quantifier can wrap the capturing group just before it.
 */
#include "ecmascript_regex.hpp"

#include <vector>

namespace webstd::detail {
namespace {

// ECMAScript's "." leaves out every line terminator; PCRE2's leaves out only its newline.
constexpr std::string_view any_but_line_terminator = "[^\\n\\r\\x{2028}\\x{2029}]";
constexpr std::string_view any_code_point = "[\\s\\S]";

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Good for one run() only, since position, output and counters are not reset. It holds a view of
// the source, which has to outlive it.
class Translator {
  public:
    explicit Translator(std::string_view source) : s_(source) {}

    common::result<std::string> run() {
        // Each successful step moves i_ forward by at least one byte, which is what ends this
        // loop. An empty source skips it and gives an empty pattern.
        while (i_ < s_.size()) {
            if (!atom_or_operator()) return common::unexpected(error_);
        }
        if (open_groups_ != 0) return fail("unterminated group");
        return out_;
    }

  private:
    bool fail_bool(std::string text) {
        error_ = std::move(text);
        return false;
    }
    common::unexpected<common::Error> fail(std::string text) const { return common::fail(std::move(text)); }
    // Gives NUL past the end, so lookahead needs no bounds check. A NUL within the pattern looks
    // the same; more() tells the two apart.
    char peek(std::size_t k = 0) const { return i_ + k < s_.size() ? s_[i_ + k] : '\0'; }
    bool more(std::size_t k = 0) const { return i_ + k < s_.size(); }

    // A quantifier must follow something quantifiable, and at most one "?" may follow it (lazy).
    bool quantifier() {
        if (!can_quantify_) return fail_bool("nothing to repeat");
        const char c = peek();
        // Has to run before the quantifier is written, because it appends the end of its wrapper
        // to out_, where the group has just closed.
        if (last_capture_ != 0 && minimum_is_zero()) require_progress_of_last_capture();
        last_capture_ = 0;
        if (c == '{') {
            // For "{2,5}" k moves past '2' to 2, past ',' to 3 and past '5' to 4, where '}' must
            // stand; five bytes are then copied.
            std::size_t k = 1;
            std::size_t digits = 0;
            while (is_digit(peek(k))) {
                ++k;
                ++digits;
            }
            if (digits == 0) return fail_bool("lone quantifier brackets");
            if (peek(k) == ',') {
                ++k;
                while (is_digit(peek(k))) ++k;
            }
            if (peek(k) != '}') return fail_bool("lone quantifier brackets");
            out_.append(s_.substr(i_, k + 1));
            i_ += k + 1;
        } else {
            out_ += c;
            ++i_;
        }
        if (peek() == '?') {
            out_ += '?';
            ++i_;
        }
        can_quantify_ = false;
        return true;
    }

    bool minimum_is_zero() const {
        if (peek() == '?' || peek() == '*') return true;
        std::size_t k = 1;
        while (peek(k) == '0') ++k;
        return k > 1 && !is_digit(peek(k));
    }

    // ECMAScript rejects an iteration of a quantified group that matches the empty string once the
    // minimum count is reached, so "(a|)?" skips the group (leaving it unset) where PCRE2 would keep
    // the empty iteration. For a capturing group under "?", "*" or "{0,n}" a callout right after the
    // group fails every empty iteration (see PatternRegex), which gives the same choice.
    void require_progress_of_last_capture() {
        if (last_capture_ > max_callout_capture) return;
        // For "(a|)?" the output "(a|)" becomes "(?:(a|)(?C1))" and the '?' lands behind it, so
        // the callout repeats with the group. The insertion shifts only text from this group on;
        // offsets still in groups_ belong to enclosing groups, which start earlier and stay right.
        out_.insert(last_capture_start_, "(?:");
        out_ += "(?C" + std::to_string(last_capture_) + "))";
    }

    bool is_quantifier_start() const {
        const char c = peek();
        if (c == '*' || c == '+' || c == '?') return true;
        if (c != '{') return false;
        // A '{' without a digit behind it, as in "{a" or "{,3}", is left to the switch in
        // atom_or_operator(), which refuses it.
        std::size_t k = 1;
        while (is_digit(peek(k))) ++k;
        return k > 1;
    }

    // One escape sequence (after the backslash); `in_class` allows "\-" and forbids the assertions.
    bool escape(std::string& out, bool in_class) {
        if (!more()) return fail_bool("\\ at end of pattern");
        const char e = peek();
        ++i_;
        switch (e) {
            case 'd':
            case 'D':
            case 'w':
            case 'W':
            case 's':
            case 'S':
            case 'f':
            case 'n':
            case 'r':
            case 't':
                out += '\\';
                out += e;
                return true;
            case 'b':
            case 'B':
                if (in_class) {
                    if (e == 'B') return fail_bool("invalid escape");
                    out += "\\x08";
                    return true;
                }
                out += '\\';
                out += e;
                return true;
            case 'v':
                // PCRE2 reads "\v" as any vertical white space, while ECMAScript means U+000B
                // alone.
                out += "\\x0B";
                return true;
            case '0':
                // A digit after "\0" would make it an old-style octal escape, which Unicode mode
                // refuses. Writing both hex digits keeps the text that follows from joining the
                // escape.
                if (is_digit(peek())) return fail_bool("invalid decimal escape");
                out += "\\x00";
                return true;
            case 'c':
                if (!is_alpha(peek())) return fail_bool("invalid control escape");
                out += "\\c";
                out += peek();
                ++i_;
                return true;
            case 'x':
                if (!is_hex(peek()) || !is_hex(peek(1))) return fail_bool("invalid hex escape");
                out += "\\x";
                out.append(s_.substr(i_, 2));
                i_ += 2;
                return true;
            case 'u': {
                if (peek() == '{') {
                    std::size_t k = 1;
                    while (is_hex(peek(k))) ++k;
                    if (k == 1 || peek(k) != '}') return fail_bool("invalid unicode escape");
                    out += "\\x{";
                    out.append(s_.substr(i_ + 1, k - 1));
                    out += '}';
                    i_ += k + 1;
                    return true;
                }
                for (std::size_t k = 0; k < 4; ++k)
                    if (!is_hex(peek(k))) return fail_bool("invalid unicode escape");
                out += "\\x{";
                out.append(s_.substr(i_, 4));
                out += '}';
                i_ += 4;
                return true;
            }
            case 'p':
            case 'P': {
                if (peek() != '{') return fail_bool("invalid property name");
                const std::size_t close = s_.find('}', i_);
                if (close == std::string_view::npos) return fail_bool("invalid property name");
                const std::string_view body = s_.substr(i_ + 1, close - i_ - 1);
                for (char c : body)
                    if (!is_alpha(c) && !is_digit(c) && c != '_' && c != '=') return fail_bool("invalid property name");
                out += '\\';
                out += e;
                out += '{';
                // "Script=Greek" and "General_Category=L" are written with a colon in PCRE2.
                for (char c : body) out += c == '=' ? ':' : c;
                out += '}';
                i_ = close + 1;
                return true;
            }
            case 'k': {
                if (in_class || peek() != '<') return fail_bool("invalid named reference");
                const std::size_t close = s_.find('>', i_);
                if (close == std::string_view::npos) return fail_bool("invalid named reference");
                out += "\\k";
                out.append(s_.substr(i_, close - i_ + 1));
                i_ = close + 1;
                return true;
            }
            default:
                break;
        }
        if (e >= '1' && e <= '9') {
            if (in_class) return fail_bool("invalid class escape");
            out += '\\';
            out += e;
            while (is_digit(peek())) {
                out += peek();
                ++i_;
            }
            return true;
        }
        // Letters the switch did not take, such as 'Q', 'K' or 'G', which mean something to PCRE2,
        // are not in this list and end in the error below.
        if (std::string_view("^$\\.*+?()[]{}|/").find(e) != std::string_view::npos || (in_class && e == '-')) {
            out += '\\';
            out += e;
            return true;
        }
        return fail_bool("invalid escape");
    }

    // A class in Unicode-sets mode: operands are characters, ranges, escapes and nested classes,
    // joined by union, "--" (difference) or "&&" (intersection). Each operand matches one code point,
    // so difference and intersection become lookaheads in front of the first operand.
    bool character_class(std::string& out) {
        // Nesting is bounded so that a hostile pattern cannot exhaust the stack.
        if (++class_depth_ > max_class_depth) return fail_bool("character classes nested too deeply");
        // Lowers the depth on every return from here on, failed ones included, so classes side by
        // side do not add up; only those inside one another count.
        struct Leave {
            int& depth;
            ~Leave() { --depth; }
        } leave{class_depth_};
        ++i_;  // '['
        bool negated = false;
        if (peek() == '^') {
            negated = true;
            ++i_;
        }
        std::vector<std::string> operands;
        std::string simple;  // characters, ranges and escapes of a plain union, in PCRE2 class syntax
        bool has_nested = false;
        char op = 0;  // '-' for difference, '&' for intersection
        while (true) {
            if (!more()) return fail_bool("unterminated character class");
            const char c = peek();
            if (c == ']') {
                ++i_;
                break;
            }
            if ((c == '-' && peek(1) == '-') || (c == '&' && peek(1) == '&')) {
                if (op != 0 && op != c) return fail_bool("mixed class set operators");
                if (operands.empty() && simple.empty()) return fail_bool("invalid set operation");
                // Text gathered so far becomes an operand of its own. The same is done before a
                // nested class, which keeps source order: "[a[b]c]" gives "[a]", "[b]" and "[c]".
                if (!simple.empty()) {
                    operands.push_back("[" + simple + "]");
                    simple.clear();
                }
                op = c;
                i_ += 2;
                continue;
            }
            if (c == '[') {
                std::string nested;
                if (!character_class(nested)) return false;
                if (!simple.empty()) {
                    operands.push_back("[" + simple + "]");
                    simple.clear();
                }
                operands.push_back(std::move(nested));
                has_nested = true;
                continue;
            }
            if (std::string_view("(){}/|").find(c) != std::string_view::npos)
                return fail_bool("invalid character in character class");
            std::string single;
            if (c == '\\') {
                ++i_;
                if (!escape(single, true)) return false;
            } else {
                // Takes a whole UTF-8 character. Continuation bytes start with the bits 10, so for
                // "é" (C3 A9) the loop also takes A9.
                const std::size_t start = i_;
                ++i_;
                while (i_ < s_.size() && (static_cast<unsigned char>(s_[i_]) & 0xC0) == 0x80) ++i_;
                single.assign(s_.substr(start, i_ - start));
                // Both can act as syntax in a PCRE2 class, depending on their place. In "[[a]^]"
                // the '^' opens a fresh class and would negate it if left bare.
                if (single == "^" || single == "-") single = "\\" + single;
            }
            simple += single;
            // Two hyphens are the difference operator and not a range, so "a--b" goes back to the
            // top of the loop. more(1) rules out the NUL that peek(1) gives past the end.
            if (peek() == '-' && peek(1) != '-' && peek(1) != ']' && more(1)) {
                ++i_;
                simple += '-';
                if (peek() == '\\') {
                    ++i_;
                    if (!escape(simple, true)) return false;
                } else if (peek() == '[') {
                    return fail_bool("invalid class range");
                } else {
                    const std::size_t start = i_;
                    ++i_;
                    while (i_ < s_.size() && (static_cast<unsigned char>(s_[i_]) & 0xC0) == 0x80) ++i_;
                    simple.append(s_.substr(start, i_ - start));
                }
            }
        }
        // A plain union stays an ordinary PCRE2 class. The empty ones need a substitute, because
        // PCRE2 takes a ']' right after "[" or "[^" as a literal: "[]" matches nothing, "[^]" any
        // code point.
        if (op == 0 && !has_nested) {
            if (simple.empty())
                out += negated ? any_code_point : std::string_view("(?!)");
            else
                out += (negated ? "[^" : "[") + simple + "]";
            return true;
        }
        if (!simple.empty()) operands.push_back("[" + simple + "]");
        if (operands.empty()) return fail_bool("invalid set operation");
        std::string body;
        if (op == 0) {
            body = "(?:";
            for (std::size_t k = 0; k < operands.size(); ++k) body += (k ? "|" : "") + operands[k];
            body += ")";
        } else {
            // "[a-z--[aeiou]]" becomes "(?:(?![aeiou])[a-z])" and "[\w&&\d]" becomes
            // "(?:(?=[\d])[\w])". The lookaheads test the code point without consuming it, so
            // operand 0 has to come last to consume it.
            body = "(?:";
            for (std::size_t k = 1; k < operands.size(); ++k) body += (op == '-' ? "(?!" : "(?=") + operands[k] + ")";
            body += operands[0] + ")";
        }
        // The body is a group and no bracket class, so '^' cannot negate it. The lookahead refuses
        // what the body matches, then exactly one code point is taken.
        if (negated)
            out += "(?:(?!" + body + ")" + std::string(any_code_point) + ")";
        else
            out += body;
        return true;
    }

    bool atom_or_operator() {
        const char c = peek();
        // Tested before the switch, so '*', '+' and '?' do not reach it and a '{' seen there is a
        // stray one.
        if (is_quantifier_start()) return quantifier();
        // Forgets the previous group, so in "(a)b*" the '*' does not wrap "(a)"; the ')' case sets
        // it again.
        last_capture_ = 0;
        switch (c) {
            case '\\': {
                ++i_;
                // Read before escape() moves on, as it decides whether a quantifier may follow:
                // "\b" and "\B" match a position and cannot be repeated.
                const char e = peek();
                if (!escape(out_, false)) return false;
                can_quantify_ = e != 'b' && e != 'B';
                return true;
            }
            case '(': {
                ++i_;
                // PCRE2 verbs such as "(*ACCEPT)" begin this way.
                if (peek() == '*') return fail_bool("nothing to repeat");
                if (peek() == '?') {
                    const std::string_view rest = s_.substr(i_);
                    // The lookbehinds are tested before "?<", since they share its start and would
                    // be read as names. Other forms are refused, "(?C" among them, so callouts in
                    // the output come only from require_progress_of_last_capture().
                    std::size_t length = 0;
                    if (rest.starts_with("?:") || rest.starts_with("?=") || rest.starts_with("?!"))
                        length = 2;
                    else if (rest.starts_with("?<=") || rest.starts_with("?<!"))
                        length = 3;
                    else if (rest.starts_with("?<")) {
                        const std::size_t close = rest.find('>');
                        if (close == std::string_view::npos || close == 2) return fail_bool("invalid group name");
                        for (std::size_t k = 2; k < close; ++k) {
                            const char n = rest[k];
                            if (!is_alpha(n) && !is_digit(n) && n != '_' && n != '$')
                                return fail_bool("invalid group name");
                        }
                        length = close + 1;
                    } else {
                        return fail_bool("invalid group");
                    }
                    // A name has at least one character, so "?<n>" gives a length of 4 or more,
                    // while both lookbehinds give 3.
                    const bool named = rest.starts_with("?<") && length > 3;
                    // The offset is taken before "(" is written, so it points at it. Numbers are
                    // handed out at the opening bracket from left to right, as PCRE2 counts them.
                    groups_.push_back({out_.size(), named ? ++captures_ : 0});
                    out_ += '(';
                    out_.append(rest.substr(0, length));
                    i_ += length;
                } else {
                    groups_.push_back({out_.size(), ++captures_});
                    out_ += '(';
                }
                ++open_groups_;
                can_quantify_ = false;
                return true;
            }
            case ')':
                // open_groups_ and the size of groups_ rise and fall together, so this test also
                // guards groups_.back() below.
                if (open_groups_ == 0) return fail_bool("unmatched )");
                --open_groups_;
                last_capture_start_ = groups_.back().start;
                last_capture_ = groups_.back().capture;
                groups_.pop_back();
                out_ += ')';
                ++i_;
                can_quantify_ = true;
                return true;
            case '[':
                if (!character_class(out_)) return false;
                can_quantify_ = true;
                return true;
            case '{':
            case '}':
            case ']':
                return fail_bool("lone quantifier brackets");
            case '.':
                out_ += any_but_line_terminator;
                ++i_;
                can_quantify_ = true;
                return true;
            case '|':
                out_ += '|';
                ++i_;
                can_quantify_ = false;
                return true;
            case '^':
            case '$':
                out_ += c;
                ++i_;
                can_quantify_ = false;
                return true;
            default: {
                const std::size_t start = i_;
                ++i_;
                while (i_ < s_.size() && (static_cast<unsigned char>(s_[i_]) & 0xC0) == 0x80) ++i_;
                const std::string_view ch = s_.substr(start, i_ - start);
                // Characters that PCRE2 reads as syntax but ECMAScript as themselves.
                if (ch == "#" || ch == " ") out_ += '\\';
                out_.append(ch);
                can_quantify_ = true;
                return true;
            }
        }
    }

    struct OpenGroup {
        std::size_t start;  // offset of its "(" in out_
        int capture;        // its capture number, or 0 when it does not capture
    };

    std::string_view s_;
    std::vector<OpenGroup> groups_;
    int captures_ = 0;
    int last_capture_ = 0;  // the capturing group that was the last atom, if any
    // Has a meaning only while last_capture_ is not 0.
    std::size_t last_capture_start_ = 0;
    static constexpr int max_callout_capture = 255;  // callout numbers are bytes
    std::size_t i_ = 0;
    std::string out_;
    std::string error_;
    int open_groups_ = 0;
    int class_depth_ = 0;
    static constexpr int max_class_depth = 32;
    bool can_quantify_ = false;
};

}  // namespace

common::result<std::string> ecmascript_to_pcre2(std::string_view source) { return Translator(source).run(); }

}  // namespace webstd::detail
