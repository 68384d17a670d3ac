// The constructor-string parser: splits "https://*.example.com:8080/books/:id?q#top" into component
// patterns. It works on lenient tokens so that pattern syntax inside a component does not end it.
#include "pattern_canonicalize.hpp"
#include "pattern_component.hpp"
#include "pattern_tokenizer.hpp"
#include "common/utf8.hpp"
#include "webstd/url_pattern.hpp"

namespace webstd {
namespace {

using detail::Token;
using detail::TokenType;

// Two of these states only look ahead and have no slot in the result: init runs until a ":" shows
// there is a protocol, and authority runs until it is known whether credentials precede the host.
// Both then rewind and let another state read the same tokens again.
enum class State : std::uint8_t {
    init,
    protocol,
    authority,
    username,
    password,
    hostname,
    port,
    pathname,
    search,
    hash,
    done,
};

// Single use: run() moves the result out of the parser. The tokens decide where a component ends,
// but its text is cut from input_, so both must come from the same string.
class ConstructorStringParser {
  public:
    ConstructorStringParser(std::u32string input, std::vector<Token> tokens)
        : input_(std::move(input)), tokens_(std::move(tokens)) {}

    // Fails only when the protocol pattern does not compile; the other components are split here
    // without being checked.
    common::expected<UrlPatternInit, UrlPatternError> run() {
        while (index_ < tokens_.size()) {
            // The step is chosen afresh for each token. rewind() and change_state() set it to 0
            // because they have already placed index_ on the next token to read; stepping again
            // would skip one.
            increment_ = 1;
            if (tokens_[index_].type == TokenType::end) {
                // The end came without a literal ":" outside a group, so the string is relative.
                // Scanning restarts at the first token, which picks the component: "?q" is a
                // search, "#top" a hash, and "/books" a pathname that keeps its first character
                // (skip 0).
                if (state_ == State::init) {
                    rewind();
                    if (is_hash_prefix())
                        change_state(State::hash, 1);
                    else if (is_search_prefix())
                        change_state(State::search, 1);
                    else
                        change_state(State::pathname, 0);
                    index_ += increment_;
                    continue;
                }
                if (state_ == State::authority) {
                    rewind_and_set(State::hostname);
                    index_ += increment_;
                    continue;
                }
                change_state(State::done, 0);
                break;
            }
            // Delimiters inside "{...}" belong to the pattern and must not end a component, so
            // tokens are skipped until the close. The close itself goes on to the switch, where it
            // matches no delimiter.
            if (group_depth_ > 0) {
                if (tokens_[index_].type == TokenType::close)
                    --group_depth_;
                else {
                    index_ += increment_;
                    continue;
                }
            }
            if (tokens_[index_].type == TokenType::open) {
                ++group_depth_;
                index_ += increment_;
                continue;
            }
            switch (state_) {
                case State::init:
                    if (is_char(index_, ":")) rewind_and_set(State::protocol);
                    break;
                case State::protocol:
                    if (is_char(index_, ":")) {
                        // Must run before change_state(), while the current component is still the
                        // protocol text. The flag decides the next state here and the default
                        // pathname later.
                        if (auto r = compute_special_scheme_flag(); !r) return common::unexpected(r.error());
                        State next = State::pathname;
                        std::size_t skip = 1;
                        if (is_char(index_ + 1, "/") && is_char(index_ + 2, "/")) {
                            next = State::authority;
                            // Skips ":", "/" and "/". A special scheme gets an authority even
                            // without the slashes, so "https:example.com" still has a host, while
                            // "data:foo" goes straight to the pathname.
                            skip = 3;
                        } else if (special_scheme_) {
                            next = State::authority;
                        }
                        change_state(next, skip);
                    }
                    break;
                // A ":" settles nothing here, since it may precede a password ("user:pw@host") or
                // a port ("host:8080"). Only a later "@" tells them apart, hence the look ahead
                // and rewind.
                case State::authority:
                    if (is_char(index_, "@"))
                        rewind_and_set(State::username);
                    else if (is_char(index_, "/") || is_search_prefix() || is_hash_prefix())
                        rewind_and_set(State::hostname);
                    break;
                case State::username:
                    if (is_char(index_, ":"))
                        change_state(State::password, 1);
                    else if (is_char(index_, "@"))
                        change_state(State::hostname, 1);
                    break;
                case State::password:
                    if (is_char(index_, "@")) change_state(State::hostname, 1);
                    break;
                case State::hostname:
                    // Colons within brackets are part of the address: in "[::1]:8080" only the
                    // last one, at depth 0, starts the port.
                    if (is_char(index_, "["))
                        ++ipv6_depth_;
                    else if (is_char(index_, "]")) {
                        if (ipv6_depth_ > 0) --ipv6_depth_;
                    } else if (is_char(index_, ":") && ipv6_depth_ == 0)
                        change_state(State::port, 1);
                    else if (is_char(index_, "/"))
                        change_state(State::pathname, 0);
                    else if (is_search_prefix())
                        change_state(State::search, 1);
                    else if (is_hash_prefix())
                        change_state(State::hash, 1);
                    break;
                case State::port:
                    if (is_char(index_, "/"))
                        change_state(State::pathname, 0);
                    else if (is_search_prefix())
                        change_state(State::search, 1);
                    else if (is_hash_prefix())
                        change_state(State::hash, 1);
                    break;
                case State::pathname:
                    if (is_search_prefix())
                        change_state(State::search, 1);
                    else if (is_hash_prefix())
                        change_state(State::hash, 1);
                    break;
                case State::search:
                    if (is_hash_prefix()) change_state(State::hash, 1);
                    break;
                case State::hash:
                case State::done:
                    break;
            }
            index_ += increment_;
        }
        if (result_.hostname && !result_.port) result_.port = std::string();
        return std::move(result_);
    }

  private:
    // Lets callers look past the last token, as the "//" test does with index_ + 2. It needs at
    // least one token, which holds inside the loop of run().
    const Token& safe_token(std::size_t i) const { return i < tokens_.size() ? tokens_[i] : tokens_.back(); }

    // A literal character of the constructor string (not pattern syntax) with the given value.
    bool is_char(std::size_t i, std::string_view value) const {
        const Token& t = safe_token(i);
        if (t.value != value) return false;
        return t.type == TokenType::character || t.type == TokenType::escaped_character ||
               t.type == TokenType::invalid_character;
    }

    // "/books?q" starts a query, but in "/books/:id?" the "?" follows a name and stays in the
    // pathname. At index 0 there is nothing to modify, so it is a query.
    bool is_search_prefix() const {
        if (is_char(index_, "?")) return true;
        if (tokens_[index_].value != "?") return false;
        if (index_ == 0) return true;
        const Token& previous = safe_token(index_ - 1);
        // After a name, regexp, group or wildcard, "?" is an optional modifier, not the query.
        return !(previous.type == TokenType::name || previous.type == TokenType::regexp ||
                 previous.type == TokenType::close || previous.type == TokenType::asterisk);
    }
    bool is_hash_prefix() const { return is_char(index_, "#"); }

    void rewind() {
        index_ = component_start_;
        increment_ = 0;
    }
    void rewind_and_set(State state) {
        rewind();
        state_ = state;
    }

    // Takes the text from the component's first token up to, but not including, the current one.
    // Token indices are code point positions, so the slice is made before converting to UTF-8, and
    // pattern syntax is kept as written.
    std::string component_string() const {
        const std::size_t end = tokens_[index_].index;
        const std::size_t start = safe_token(component_start_).index;
        return common::code_points_to_utf8(std::u32string_view(input_).substr(start, end > start ? end - start : 0));
    }

    std::optional<std::string>* slot(State state) {
        switch (state) {
            case State::protocol:
                return &result_.protocol;
            case State::username:
                return &result_.username;
            case State::password:
                return &result_.password;
            case State::hostname:
                return &result_.hostname;
            case State::port:
                return &result_.port;
            case State::pathname:
                return &result_.pathname;
            case State::search:
                return &result_.search;
            case State::hash:
                return &result_.hash;
            default:
                return nullptr;
        }
    }

    // Closes the current component and starts `next` after `skip` delimiter tokens. The text is
    // stored first, because component_string() depends on index_ and component_start_, which
    // change below.
    void change_state(State next, std::size_t skip) {
        if (auto* s = slot(state_)) *s = component_string();
        if (state_ != State::init && next != State::done) {
            const bool before_host = state_ == State::protocol || state_ == State::authority ||
                                     state_ == State::username || state_ == State::password;
            if (before_host &&
                (next == State::port || next == State::pathname || next == State::search || next == State::hash) &&
                !result_.hostname)
                result_.hostname = std::string();
            const bool before_path = before_host || state_ == State::hostname || state_ == State::port;
            if (before_path && (next == State::search || next == State::hash) && !result_.pathname)
                result_.pathname = special_scheme_ ? "/" : "";
            const bool before_search = before_path || state_ == State::pathname;
            if (before_search && next == State::hash && !result_.search) result_.search = std::string();
        }
        state_ = next;
        index_ += skip;
        component_start_ = index_;
        increment_ = 0;
    }

    // The protocol may itself be a pattern, so it is compiled and the compiled form is tested,
    // instead of comparing its text with scheme names.
    common::expected<void, UrlPatternError> compute_special_scheme_flag() {
        auto component = detail::compile_component(
            component_string(), [](std::string_view v) { return detail::canonicalize_protocol(v); },
            detail::default_options());
        if (!component) return common::unexpected(component.error());
        special_scheme_ = detail::matches_a_special_scheme(*component);
        return {};
    }

    std::u32string input_;
    std::vector<Token> tokens_;
    UrlPatternInit result_;
    std::size_t component_start_ = 0;
    std::size_t index_ = 0;
    std::size_t increment_ = 1;
    std::size_t group_depth_ = 0;
    std::size_t ipv6_depth_ = 0;
    bool special_scheme_ = false;
    State state_ = State::init;
};

}  // namespace

// Tokenizing comes before code_points is moved into the parser, which cuts components out of that
// same text by token index.
common::expected<UrlPatternInit, UrlPatternError> parse_constructor_string(std::string_view input) {
    std::u32string code_points = common::utf8_to_code_points(input);
    auto tokens = detail::tokenize(code_points, detail::TokenizePolicy::lenient);
    if (!tokens) return common::unexpected(tokens.error());
    return ConstructorStringParser(std::move(code_points), std::move(*tokens)).run();
}

}  // namespace webstd
