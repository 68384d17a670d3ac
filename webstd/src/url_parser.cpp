// The basic URL parser: a single pass over the input with the state machine of the URL standard.
// The input is handled as UTF-8 bytes. Every non-ASCII byte is percent-encoded wherever a code point
// would be, so byte-wise processing gives the same result as code-point processing.
#include "webstd/host.hpp"
#include "webstd/percent_encode.hpp"
#include "webstd/url.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace webstd {

namespace {

enum class State : std::uint8_t {
    scheme_start,
    scheme,
    no_scheme,
    special_relative_or_authority,
    path_or_authority,
    relative,
    relative_slash,
    special_authority_slashes,
    special_authority_ignore_slashes,
    authority,
    host,
    port,
    file,
    file_slash,
    file_host,
    path_start,
    path,
    opaque_path,
    query,
    fragment,
};

// What at() gives outside the input. Bytes come back as 0 to 255, so -1 can't be mistaken for one
// of them, not even for NUL or 0xFF.
constexpr int eof = -1;

// Takes an int so that eof can be passed without a check first; it falls outside both ranges.
constexpr bool is_alpha(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
constexpr bool is_digit(int c) { return c >= '0' && c <= '9'; }
// Changes ASCII capitals only, whatever the locale: 'K' (75) becomes 'k' (107), and digits, signs
// and non-ASCII bytes pass through as they are.
char to_lower(int c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); }

// Accepts both "C:" and "C|". The path state rewrites the bar to a colon, after which the stricter
// check below recognises the letter.
bool is_windows_drive_letter(std::string_view s) {
    return s.size() == 2 && is_alpha(static_cast<unsigned char>(s[0])) && (s[1] == ':' || s[1] == '|');
}

bool is_normalized_windows_drive_letter(std::string_view s) {
    return s.size() == 2 && is_alpha(static_cast<unsigned char>(s[0])) && s[1] == ':';
}

// A drive letter counts only as a whole segment: "C:", "C:/x" and "C|?q" qualify, while "C:x" does
// not.
bool starts_with_windows_drive_letter(std::string_view s) {
    if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2))) return false;
    if (s.size() == 2) return true;
    const char third = s[2];
    return third == '/' || third == '\\' || third == '?' || third == '#';
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (to_lower(static_cast<unsigned char>(a[i])) != to_lower(static_cast<unsigned char>(b[i]))) return false;
    return true;
}

// Most segments are neither, which their first byte or their length already tells.
bool is_single_dot(std::string_view s) {
    // The longest spelling is "%2e" with three bytes. Case is ignored, so "%2E" is a dot segment
    // as well.
    if (s.empty() || s.size() > 3 || (s[0] != '.' && s[0] != '%')) return false;
    return s == "." || equals_ignoring_case(s, "%2e");
}

bool is_double_dot(std::string_view s) {
    // Either dot may be percent-encoded on its own, so the spellings run from two bytes ("..") to
    // six ("%2e%2e").
    if (s.size() < 2 || s.size() > 6 || (s[0] != '.' && s[0] != '%')) return false;
    return s == ".." || equals_ignoring_case(s, ".%2e") || equals_ignoring_case(s, "%2e.") ||
           equals_ignoring_case(s, "%2e%2e");
}

bool is_file(std::string_view scheme) { return scheme == std::string_view("file"); }

// Removes leading and trailing C0 controls and spaces, and every tab and newline; ill-formed UTF-8
// becomes U+FFFD. Gives `input` itself when none of that is needed, else the text written to `storage`.
std::string_view clean_input(std::string_view input, std::string& storage);

// What a byte means to the loops that take runs of bytes at once, one bit per meaning.
enum ByteClass : std::uint8_t {
    scheme_byte = 1 << 0,     // ASCII alphanumerics, "+", "-" and "."
    ends_authority = 1 << 1,  // "@", "/", "?", "#"
    ends_host = 1 << 2,       // ":", "[", "]", "/", "?", "#"
    ends_segment = 1 << 3,    // "/", "?", "#"
    backslash = 1 << 4,       // ends all three in special URLs
    clean_stop = 1 << 5,      // tabs and newlines, which go, and non-ASCII bytes, whose UTF-8 is checked
};

// Fills the table at compile time. A byte may carry several bits: "/" ends an authority, a host
// and a segment, so its entry is 2 + 4 + 8 = 14, and a single mask test answers for whichever
// meanings the caller asks about.
constexpr std::array<std::uint8_t, 256> make_byte_classes() {
    std::array<std::uint8_t, 256> classes{};
    const auto mark = [&classes](std::string_view bytes, std::uint8_t bit) {
        for (char c : bytes) classes[static_cast<unsigned char>(c)] |= bit;
    };
    for (int c = 0; c < 0x100; ++c) {
        if (is_alpha(c) || is_digit(c)) classes[static_cast<std::size_t>(c)] |= scheme_byte;
        if (c >= 0x80) classes[static_cast<std::size_t>(c)] |= clean_stop;
    }
    mark("+-.", scheme_byte);
    mark("@/?#", ends_authority);
    mark(":[]/?#", ends_host);
    mark("/?#", ends_segment);
    mark("\\", backslash);
    mark("\t\n\r", clean_stop);
    return classes;
}

constexpr std::array<std::uint8_t, 256> byte_classes = make_byte_classes();

// The cast matters where char is signed: a non-ASCII byte would otherwise become a negative index.
std::uint8_t class_of(char c) { return byte_classes[static_cast<unsigned char>(c)]; }

// The end of the run of bytes from `from` that have none of the classes in `stop`.
std::size_t run_end(std::string_view s, std::size_t from, std::uint8_t stop) {
    while (from < s.size() && (class_of(s[from]) & stop) == 0) ++from;
    // Equals s.size() when no stopping byte follows, and `from` itself when the run is empty or
    // `from` is already at the end.
    return from;
}

}  // namespace

// Parses one input into one Url. The input and the base are only referred to, so both must outlive
// run(). An object serves for a single run, since run() moves the finished Url out and keeps no
// way to start over.
class UrlParser {
  public:
    UrlParser(std::string_view input, const Url* base) : input_(input), base_(base) {}

    common::expected<Url, UrlError> run();

  private:
    // Every index is allowed, which lets the states look ahead with at(pointer + 1) without
    // checking for the end. The cast to unsigned char keeps a 0xFF byte at 255 instead of -1,
    // which would read as eof.
    int at(std::ptrdiff_t i) const {
        return i >= 0 && static_cast<std::size_t>(i) < input_.size()
                   ? static_cast<unsigned char>(input_[static_cast<std::size_t>(i)])
                   : eof;
    }
    std::string_view remaining_after(std::ptrdiff_t i) const {
        const auto start = static_cast<std::size_t>(i + 1);
        return start <= input_.size() ? input_.substr(start) : std::string_view();
    }
    // The bound is inclusive: at the very end of the input the result is an empty view, so a state
    // may call this while it handles eof.
    std::string_view from(std::ptrdiff_t i) const {
        const auto start = static_cast<std::size_t>(i);
        return start <= input_.size() ? input_.substr(start) : std::string_view();
    }

    // The byte classes that end a run here: `classes`, and in special URLs a backslash as well.
    std::uint8_t stops(std::uint8_t classes) const {
        // Depends on special_, so the scheme must be settled before this is used. With "http" the
        // path "a\b" is two segments, with a scheme that isn't special it is one.
        return url_.special_ ? static_cast<std::uint8_t>(classes | backslash) : classes;
    }

    void shorten_path();
    // Each segment is stored with its slash in front. "/a/b" is therefore two segments, "/" is one
    // empty segment and an empty string is none. shorten_path() and the path state rely on this
    // form.
    void append_segment(std::string_view segment) {
        url_.path_ += '/';
        url_.path_ += segment;
    }
    std::string_view first_segment() const;

    std::string_view input_;
    const Url* base_;
    // Filled in place as the states advance. When run() fails, the half-built value stays behind
    // in the parser and is not handed out.
    Url url_;
};

namespace {

common::unexpected<UrlError> failure(UrlErrorKind kind) { return common::unexpected(UrlError{kind}); }

bool is_c0_or_space(unsigned char c) { return c <= 0x20; }

// Length of a well-formed UTF-8 sequence starting at `s[i]`, or 0 when it is ill-formed.
std::size_t utf8_sequence_length(std::string_view s, std::size_t i) {
    // `i` must be below s.size(). The later bytes are checked against the end by `cont`, so a
    // sequence cut off by the end of the text gives 0 rather than a read past it.
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) return 1;
    const auto cont = [&](std::size_t k) {
        return i + k < s.size() && (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80;
    };
    // The bytes 0xC0 and 0xC1 are left out because they could only start overlong forms of ASCII
    // characters.
    if (b0 >= 0xC2 && b0 <= 0xDF) return cont(1) ? 2 : 0;
    if (b0 >= 0xE0 && b0 <= 0xEF) {
        if (!cont(1) || !cont(2)) return 0;
        const auto b1 = static_cast<unsigned char>(s[i + 1]);
        // A smaller second byte would encode a value below U+0800, which has a shorter form and is
        // therefore ill-formed here.
        if (b0 == 0xE0 && b1 < 0xA0) return 0;
        if (b0 == 0xED && b1 > 0x9F) return 0;  // surrogates
        return 3;
    }
    if (b0 >= 0xF0 && b0 <= 0xF4) {
        if (!cont(1) || !cont(2) || !cont(3)) return 0;
        const auto b1 = static_cast<unsigned char>(s[i + 1]);
        // The same rule for four bytes: a value below U+10000 must use a shorter form.
        if (b0 == 0xF0 && b1 < 0x90) return 0;
        // Anything higher would lie beyond U+10FFFF, the last code point.
        if (b0 == 0xF4 && b1 > 0x8F) return 0;
        return 4;
    }
    return 0;
}

// The length of the maximal ill-formed prefix at s[i], replaced by one U+FFFD (as decoders do).
std::size_t ill_formed_length(std::string_view s, std::size_t i) {
    // The result is at least 1, so the rewriting loop in clean_input() moves forward on any bad
    // byte. For E2 82 followed by "A", the lead byte asks for two more, 82 fits and "A" does not.
    // The result is 2: one U+FFFD stands for both bytes and "A" is kept.
    const auto b0 = static_cast<unsigned char>(s[i]);
    std::size_t need = 0;
    unsigned char low = 0x80, high = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF)
        need = 1;
    else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 2;
        if (b0 == 0xE0) low = 0xA0;
        if (b0 == 0xED) high = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 3;
        if (b0 == 0xF0) low = 0x90;
        if (b0 == 0xF4) high = 0x8F;
    } else {
        // A stray continuation byte or a byte that can't start a sequence is replaced by itself.
        return 1;
    }
    std::size_t n = 1;
    for (std::size_t k = 0; k < need; ++k) {
        if (i + n >= s.size()) return n;
        const auto b = static_cast<unsigned char>(s[i + n]);
        if (b < low || b > high) return n;
        // Just the first byte after the lead has a narrowed range; those after it may be anything
        // from 0x80 to 0xBF.
        low = 0x80;
        high = 0xBF;
        ++n;
    }
    return n;
}

// Whether eight bytes from `p` may hold a tab, a newline or a non-ASCII byte: true for any byte below
// 0x0E or from 0x80 up (subtracting 0x0E from each byte borrows into its top bit only then).
bool may_need_cleaning(const char* p) {
    constexpr std::uint64_t ones = 0x0101010101010101;
    constexpr std::uint64_t tops = 0x8080808080808080;
    std::uint64_t word = 0;
    // Copying avoids any demand on the alignment of `p`. Eight readable bytes are required, which
    // the caller checks.
    std::memcpy(&word, p, sizeof word);
    // The word itself is included because subtraction can clear a top bit: 0x80 - 0x0E is 0x72. A
    // borrow may also flag the neighbouring byte, but then the byte that caused it has made the
    // answer true already.
    return (((word - ones * 0x0E) | word) & tops) != 0;
}

std::string_view clean_input(std::string_view input, std::string& storage) {
    // Trimming comes first, so the second check sees just the inner text. Input made up of
    // controls and spaces alone ends as an empty view, with `begin` equal to `end`.
    std::size_t begin = 0;
    std::size_t end = input.size();
    while (begin < end && is_c0_or_space(static_cast<unsigned char>(input[begin]))) ++begin;
    while (end > begin && is_c0_or_space(static_cast<unsigned char>(input[end - 1]))) --end;
    const std::string_view trimmed = input.substr(begin, end - begin);
    bool needs_rewrite = false;
    // This pass only looks. Text that needs no change is returned as a view of the caller's bytes
    // without an allocation, and the first byte that calls for a change ends the pass.
    for (std::size_t i = 0; i < trimmed.size();) {
        // The fast path needs eight whole bytes, so the last few go one at a time. A harmless
        // control character such as 0x01 also fails the quick test, and the exact table check
        // below then lets it through.
        if (i + 8 <= trimmed.size() && !may_need_cleaning(trimmed.data() + i)) {
            i += 8;
            continue;
        }
        const auto c = static_cast<unsigned char>(trimmed[i]);
        if ((byte_classes[c] & clean_stop) == 0) {
            ++i;
            continue;
        }
        if (c < 0x80) {
            needs_rewrite = true;
            break;
        }
        const std::size_t n = utf8_sequence_length(trimmed, i);
        if (n == 0) {
            needs_rewrite = true;
            break;
        }
        i += n;
    }
    if (!needs_rewrite) return trimmed;
    std::string& out = storage;
    out.clear();
    // A first guess, not a limit: one bad byte grows into the three bytes of U+FFFD, and the
    // string then enlarges itself.
    out.reserve(trimmed.size());
    // Starts over from the beginning, as the first pass copied nothing. Sequences are checked
    // against the text that still has its tabs, so a tab in the middle of a character splits it:
    // C3, tab, A9 becomes two U+FFFD instead of one "é".
    for (std::size_t i = 0; i < trimmed.size();) {
        const auto c = static_cast<unsigned char>(trimmed[i]);
        if (c == '\t' || c == '\n' || c == '\r') {
            ++i;
            continue;
        }
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
            ++i;
            continue;
        }
        const std::size_t n = utf8_sequence_length(trimmed, i);
        if (n != 0) {
            out.append(trimmed.substr(i, n));
            i += n;
        } else {
            out.append("\xEF\xBF\xBD");
            i += ill_formed_length(trimmed, i);
        }
    }
    // The view refers to `storage`, which must stay alive and unchanged for as long as the result
    // is used.
    return out;
}

}  // namespace

std::string_view UrlParser::first_segment() const {
    if (url_.path_.empty()) return {};
    const std::size_t next = url_.path_.find('/', 1);
    return std::string_view(url_.path_).substr(1, next == std::string::npos ? std::string::npos : next - 1);
}

// Drops the last segment together with its slash: "/a/b" becomes "/a", and "/a" becomes empty. An
// empty path stays empty. A file path that is nothing but a drive letter, such as "/C:", is kept,
// so ".." can't climb above the drive.
void UrlParser::shorten_path() {
    if (url_.path_.empty()) return;
    const std::size_t last = url_.path_.rfind('/');
    if (is_file(url_.scheme_) && last == 0 &&
        is_normalized_windows_drive_letter(std::string_view(url_.path_).substr(1)))
        return;
    url_.path_.resize(last);
}

// Runs the state machine, with `pointer` as the read position. The loop adds one after each step,
// so a state that takes a run of bytes leaves `pointer` on the last byte taken, and a state that
// hands the current byte to the next state steps back by one first. A failure returns at once.
// Otherwise the parts gather in url_ and are joined into text at the end.
common::expected<Url, UrlError> UrlParser::run() {
    State state = State::scheme_start;
    // Shared by the scheme, port and file host states, which hand it on empty. The exception is a
    // drive letter found in the file host state, which the path state picks up.
    std::string buffer;
    bool at_sign_seen = false;
    bool inside_brackets = false;
    bool password_token_seen = false;
    // True while the text after the last slash written to the path belongs to a segment that is
    // still being read.
    bool segment_open = false;
    constexpr std::size_t no_span = std::string_view::npos;
    // Start of the authority or host text in the input, or no_span when neither is being read. It
    // has to be reset on leaving either state, or the next one would measure from the wrong place.
    std::size_t span = no_span;
    std::size_t segment_start = 0;
    const auto size = static_cast<std::ptrdiff_t>(input_.size());

    // Runs once more with `pointer` equal to `size`. On that step c is eof, which lets the open
    // state finish its part. The index is signed because stepping back from the first byte makes
    // it -1.
    for (std::ptrdiff_t pointer = 0; pointer <= size; ++pointer) {
        const int c = at(pointer);
        switch (state) {
            case State::scheme_start:
                if (is_alpha(c)) {
                    buffer += to_lower(c);
                    state = State::scheme;
                } else {
                    state = State::no_scheme;
                    --pointer;
                }
                break;

            case State::scheme:
                // The eof test must come first, as -1 would index outside the table.
                if (c != eof && (byte_classes[static_cast<std::size_t>(c)] & scheme_byte) != 0) {
                    const auto start = static_cast<std::size_t>(pointer);
                    std::size_t end = start + 1;
                    while (end < input_.size() && (class_of(input_[end]) & scheme_byte) != 0) ++end;
                    const std::size_t old_size = buffer.size();
                    buffer.append(input_.substr(start, end - start));
                    for (std::size_t i = old_size; i < buffer.size(); ++i) buffer[i] = to_lower(buffer[i]);
                    pointer = static_cast<std::ptrdiff_t>(end) - 1;
                } else if (c == ':') {
                    url_.scheme_ = std::move(buffer);
                    buffer.clear();
                    url_.special_ = is_special_scheme(url_.scheme_);
                    // Tested ahead of the other special schemes because file URLs have their own
                    // states for drive letters and hosts.
                    if (is_file(url_.scheme_)) {
                        state = State::file;
                    } else if (url_.special_ && base_ != nullptr && base_->scheme_ == url_.scheme_) {
                        state = State::special_relative_or_authority;
                    } else if (url_.special_) {
                        state = State::special_authority_slashes;
                    } else if (at(pointer + 1) == '/') {
                        state = State::path_or_authority;
                        // Steps over the slash just seen, so the next state looks at the byte
                        // after it: a second slash there means an authority.
                        ++pointer;
                    } else {
                        // No slash after the colon, as in "mailto:a@b": the rest is plain text
                        // without segments, and the URL can't serve as a base except for a
                        // fragment.
                        url_.opaque_path_ = true;
                        state = State::opaque_path;
                    }
                } else {
                    // No colon ended the scheme, so the text was no scheme after all. In
                    // "images/a.png" the slash stops it. Everything is read again from the first
                    // byte, which the loop reaches by raising -1 to 0.
                    buffer.clear();
                    state = State::no_scheme;
                    pointer = -1;
                }
                break;

            case State::no_scheme:
                // An opaque base has no segments to resolve against. With the base "mailto:a",
                // "#x" is accepted and "b" fails, and so does empty input.
                if (base_ == nullptr || (base_->opaque_path_ && c != '#'))
                    return failure(UrlErrorKind::relative_without_base);
                if (base_->opaque_path_ && c == '#') {
                    url_.scheme_ = base_->scheme_;
                    url_.special_ = base_->special_;
                    url_.path_ = base_->path_;
                    url_.opaque_path_ = true;
                    url_.query_ = base_->query_;
                    url_.fragment_ = std::string();
                    state = State::fragment;
                } else if (!is_file(base_->scheme_)) {
                    state = State::relative;
                    --pointer;
                } else {
                    state = State::file;
                    --pointer;
                }
                break;

            case State::special_relative_or_authority:
                if (c == '/' && at(pointer + 1) == '/') {
                    state = State::special_authority_ignore_slashes;
                    ++pointer;
                } else {
                    state = State::relative;
                    --pointer;
                }
                break;

            case State::path_or_authority:
                if (c == '/') {
                    state = State::authority;
                } else {
                    state = State::path;
                    --pointer;
                }
                break;

            // base_ is not null here: no_scheme fails without a base, and the scheme state checks
            // for one before it takes the route that leads here.
            case State::relative:
                url_.scheme_ = base_->scheme_;
                url_.special_ = base_->special_;
                if (c == '/' || (url_.special_ && c == '\\')) {
                    state = State::relative_slash;
                } else {
                    url_.username_ = base_->username_;
                    url_.password_ = base_->password_;
                    url_.host_ = base_->host_;
                    url_.port_ = base_->port_;
                    url_.path_ = base_->path_;
                    url_.query_ = base_->query_;
                    // What survives from the base depends on the next byte. Empty input keeps its
                    // path and query, "#" keeps both and adds a fragment, "?" replaces the query,
                    // and anything else drops the query and the last path segment.
                    if (c == '?') {
                        url_.query_ = std::string();
                        state = State::query;
                    } else if (c == '#') {
                        url_.fragment_ = std::string();
                        state = State::fragment;
                    } else if (c != eof) {
                        url_.query_.reset();
                        // The last segment of the base gives way to the new one: "c" against
                        // "/a/b" first leaves "/a", then yields "/a/c".
                        shorten_path();
                        state = State::path;
                        --pointer;
                    }
                }
                break;

            case State::relative_slash:
                // A second slash starts a new authority, as in "//b/x". With just one, the host,
                // port and credentials come from the base and the path starts out empty, so "/x"
                // replaces the whole base path.
                if (url_.special_ && (c == '/' || c == '\\')) {
                    state = State::special_authority_ignore_slashes;
                } else if (c == '/') {
                    state = State::authority;
                } else {
                    url_.username_ = base_->username_;
                    url_.password_ = base_->password_;
                    url_.host_ = base_->host_;
                    url_.port_ = base_->port_;
                    state = State::path;
                    --pointer;
                }
                break;

            case State::special_authority_slashes:
                // Both branches lead to the same state, so the slashes are optional here: without
                // a base, "http:a.com" still yields the host "a.com".
                if (c == '/' && at(pointer + 1) == '/') {
                    state = State::special_authority_ignore_slashes;
                    ++pointer;
                } else {
                    state = State::special_authority_ignore_slashes;
                    --pointer;
                }
                break;

            case State::special_authority_ignore_slashes:
                if (c != '/' && c != '\\') {
                    state = State::authority;
                    --pointer;
                }
                break;

            case State::authority: {
                // The authority and the host are taken as views of the input, from `span` on.
                if (span == no_span) span = static_cast<std::size_t>(pointer);
                // The text since the start of the authority or since the last "@". Whether it is
                // credentials or a host is not known until an "@" or a delimiter turns up.
                const std::string_view taken = input_.substr(span, static_cast<std::size_t>(pointer) - span);
                if (c == '@') {
                    // An earlier "@" becomes part of the credentials.
                    if (at_sign_seen) (password_token_seen ? url_.password_ : url_.username_) += "%40";
                    at_sign_seen = true;
                    std::string_view password = taken;
                    // The first colon alone separates name and password, and all later text goes
                    // to the password: "u:p:q@h" has the username "u", with "p:q" encoded as the
                    // password. With no colon so far the username keeps growing, so "a@b@h" makes
                    // it "a%40b".
                    if (!password_token_seen) {
                        const std::size_t colon = taken.find(':');
                        percent_encode_into(url_.username_, taken.substr(0, colon), EncodeSet::userinfo);
                        if (colon == std::string_view::npos) {
                            password = {};
                        } else {
                            password_token_seen = true;
                            password = taken.substr(colon + 1);
                        }
                    }
                    percent_encode_into(url_.password_, password, EncodeSet::userinfo);
                    span = static_cast<std::size_t>(pointer) + 1;
                } else if (c == eof || c == '/' || c == '?' || c == '#' || (url_.special_ && c == '\\')) {
                    if (at_sign_seen && taken.empty()) return failure(UrlErrorKind::empty_host);
                    pointer -= static_cast<std::ptrdiff_t>(taken.size()) + 1;
                    span = no_span;
                    state = State::host;
                } else {
                    // Skip the run of bytes up to the next character that means something here.
                    pointer = static_cast<std::ptrdiff_t>(
                                  run_end(input_, static_cast<std::size_t>(pointer) + 1, stops(ends_authority))) -
                              1;
                }
                break;
            }

            case State::host: {
                if (span == no_span) span = static_cast<std::size_t>(pointer);
                const std::string_view taken = input_.substr(span, static_cast<std::size_t>(pointer) - span);
                // Inside brackets a colon belongs to an IPv6 address. In "[::1]:81" just the colon
                // after "]" ends the host.
                if (c == ':' && !inside_brackets) {
                    if (taken.empty()) return failure(UrlErrorKind::empty_host);
                    auto host = parse_host(taken, !url_.special_);
                    if (!host) return failure(host.error());
                    url_.host_ = std::move(*host);
                    span = no_span;
                    state = State::port;
                } else if (c == eof || c == '/' || c == '?' || c == '#' || (url_.special_ && c == '\\')) {
                    // The delimiter is left for path_start, which has to tell a path from a query
                    // or a fragment.
                    --pointer;
                    // An empty host is turned down here for special URLs; for the others
                    // parse_host() decides.
                    if (url_.special_ && taken.empty()) return failure(UrlErrorKind::empty_host);
                    auto host = parse_host(taken, !url_.special_);
                    if (!host) return failure(host.error());
                    url_.host_ = std::move(*host);
                    span = no_span;
                    state = State::path_start;
                } else {
                    if (c == '[') inside_brackets = true;
                    if (c == ']') inside_brackets = false;
                    pointer = static_cast<std::ptrdiff_t>(
                                  run_end(input_, static_cast<std::size_t>(pointer) + 1, stops(ends_host))) -
                              1;
                }
                break;
            }

            case State::port:
                if (is_digit(c)) {
                    buffer += static_cast<char>(c);
                } else if (c == eof || c == '/' || c == '?' || c == '#' || (url_.special_ && c == '\\')) {
                    if (!buffer.empty()) {
                        std::uint32_t port = 0;
                        for (char digit : buffer) {
                            port = port * 10 + static_cast<std::uint32_t>(digit - '0');
                            // Checked after each digit, so the number can't overflow however many
                            // digits there are. Leading zeros do no harm: "0080" is 80.
                            if (port > 65535) return failure(UrlErrorKind::invalid_port);
                        }
                        const auto fallback = default_port(url_.scheme_);
                        if (fallback && *fallback == port)
                            url_.port_.reset();
                        else
                            url_.port_ = static_cast<std::uint16_t>(port);
                        buffer.clear();
                    }
                    state = State::path_start;
                    --pointer;
                } else {
                    return failure(UrlErrorKind::invalid_port);
                }
                break;

            case State::file:
                url_.scheme_ = "file";
                url_.special_ = true;
                url_.host_ = std::string();
                if (c == '/' || c == '\\') {
                    state = State::file_slash;
                } else if (base_ != nullptr && is_file(base_->scheme_)) {
                    url_.host_ = base_->host_;
                    url_.path_ = base_->path_;
                    url_.query_ = base_->query_;
                    if (c == '?') {
                        url_.query_ = std::string();
                        state = State::query;
                    } else if (c == '#') {
                        url_.fragment_ = std::string();
                        state = State::fragment;
                    } else if (c != eof) {
                        url_.query_.reset();
                        if (!starts_with_windows_drive_letter(from(pointer)))
                            shorten_path();
                        else
                            url_.path_.clear();
                        state = State::path;
                        --pointer;
                    }
                } else {
                    state = State::path;
                    --pointer;
                }
                break;

            case State::file_slash:
                if (c == '/' || c == '\\') {
                    state = State::file_host;
                } else {
                    if (base_ != nullptr && is_file(base_->scheme_)) {
                        url_.host_ = base_->host_;
                        if (!starts_with_windows_drive_letter(from(pointer))) {
                            const std::string_view base_path = base_->path_;
                            if (!base_path.empty()) {
                                const std::size_t next = base_path.find('/', 1);
                                const std::string_view first = base_path.substr(
                                    1, next == std::string_view::npos ? std::string_view::npos : next - 1);
                                if (is_normalized_windows_drive_letter(first)) append_segment(first);
                            }
                        }
                    }
                    state = State::path;
                    --pointer;
                }
                break;

            case State::file_host:
                if (c == eof || c == '/' || c == '\\' || c == '?' || c == '#') {
                    --pointer;
                    if (is_windows_drive_letter(buffer)) {
                        // The drive letter stays in the buffer and becomes the first path segment.
                        state = State::path;
                    } else if (buffer.empty()) {
                        url_.host_ = std::string();
                        state = State::path_start;
                    } else {
                        auto host = parse_host(buffer, false);
                        if (!host) return failure(host.error());
                        if (*host == "localhost") host->clear();
                        url_.host_ = std::move(*host);
                        buffer.clear();
                        state = State::path_start;
                    }
                } else {
                    buffer += static_cast<char>(c);
                }
                break;

            case State::path_start:
                if (url_.special_) {
                    state = State::path;
                    if (c != '/' && c != '\\') --pointer;
                } else if (c == '?') {
                    url_.query_ = std::string();
                    state = State::query;
                } else if (c == '#') {
                    url_.fragment_ = std::string();
                    state = State::fragment;
                } else if (c != eof) {
                    state = State::path;
                    if (c != '/') --pointer;
                }
                break;

            case State::path: {
                // Segments are encoded straight into the path and judged (dot segments, drive letters)
                // once complete, which saves a copy of every segment.
                if (!segment_open) {
                    // The rest of the input is mostly path: grow the path once rather than segment by segment.
                    const std::size_t rest = input_.size() - static_cast<std::size_t>(pointer);
                    if (url_.path_.capacity() < url_.path_.size() + rest + 1)
                        url_.path_.reserve(url_.path_.size() + rest + 1);
                    url_.path_ += '/';
                    // Points just past the slash, so segment_start - 1 is the position that
                    // removes the segment along with its slash.
                    segment_start = url_.path_.size();
                    segment_open = true;
                    url_.path_ += buffer;  // a drive letter held over from the file host state
                    buffer.clear();
                }
                if (c == eof || c == '/' || (url_.special_ && c == '\\') || c == '?' || c == '#') {
                    const bool slash = c == '/' || (url_.special_ && c == '\\');
                    // Refers to the path's own storage. The branches below change the path after
                    // their last use of this view, an order that must be kept.
                    const std::string_view segment = std::string_view(url_.path_).substr(segment_start);
                    if (is_double_dot(segment)) {
                        // Removes the ".." itself, then the segment before it: "/a/b/.." becomes
                        // "/a/b", then "/a". If a slash follows, the next segment brings its own.
                        // At the end one is added, giving "/a/", because the result names a
                        // directory.
                        url_.path_.resize(segment_start - 1);
                        shorten_path();
                        if (!slash) url_.path_ += '/';
                    } else if (is_single_dot(segment)) {
                        // "/a/." becomes "/a/", while in "/a/./b" the dot vanishes and "b" adds
                        // its own slash.
                        url_.path_.resize(segment_start - 1);
                        if (!slash) url_.path_ += '/';
                    } else if (is_file(url_.scheme_) && segment_start == 1 && is_windows_drive_letter(segment)) {
                        // Index 2 holds the character after the letter, so "/C|" becomes "/C:".
                        // Later segments that look like a drive letter are left alone.
                        url_.path_[segment_start + 1] = ':';
                    }
                    segment_open = false;
                    if (c == '?') {
                        url_.query_ = std::string();
                        state = State::query;
                    } else if (c == '#') {
                        url_.fragment_ = std::string();
                        state = State::fragment;
                    }
                } else {
                    // Copy the run of bytes up to the next delimiter in one go.
                    const std::size_t end = run_end(input_, static_cast<std::size_t>(pointer) + 1, stops(ends_segment));
                    percent_encode_into(
                        url_.path_,
                        input_.substr(static_cast<std::size_t>(pointer), end - static_cast<std::size_t>(pointer)),
                        EncodeSet::path);
                    pointer = static_cast<std::ptrdiff_t>(end) - 1;
                }
                break;
            }

            case State::opaque_path:
                if (c == '?') {
                    url_.query_ = std::string();
                    state = State::query;
                } else if (c == '#') {
                    url_.fragment_ = std::string();
                    state = State::fragment;
                } else if (c == ' ') {
                    // Just the space directly before "?" or "#" is encoded. For "x:a  ?q" the
                    // first of the two spaces stays and the second becomes "%20".
                    const int next = at(pointer + 1);
                    if (next == '?' || next == '#')
                        url_.path_ += "%20";
                    else
                        url_.path_ += ' ';
                } else if (c != eof) {
                    std::ptrdiff_t end = pointer + 1;
                    while (end < size) {
                        const int d = at(end);
                        // Stops at a space too, so that the branch above gets to judge it.
                        if (d == '?' || d == '#' || d == ' ') break;
                        ++end;
                    }
                    percent_encode_into(
                        url_.path_,
                        input_.substr(static_cast<std::size_t>(pointer), static_cast<std::size_t>(end - pointer)),
                        EncodeSet::c0_control);
                    pointer = end - 1;
                }
                break;

            case State::query: {
                const std::size_t hash = input_.find('#', static_cast<std::size_t>(pointer));
                const std::ptrdiff_t end = hash == std::string_view::npos ? size : static_cast<std::ptrdiff_t>(hash);
                // query_ must already hold a value; each state that switches to this one sets it
                // to an empty string first. "a?" therefore keeps a query that is present but
                // empty.
                url_.query_->reserve(url_.query_->size() + static_cast<std::size_t>(end - pointer));
                percent_encode_into(
                    *url_.query_,
                    input_.substr(static_cast<std::size_t>(pointer), static_cast<std::size_t>(end - pointer)),
                    url_.special_ ? EncodeSet::special_query : EncodeSet::query);
                // Rests on the "#" or on the end of the input. The loop's increment then steps
                // over the "#", so it doesn't become part of the fragment.
                pointer = end;
                if (at(pointer) == '#') {
                    url_.fragment_ = std::string();
                    state = State::fragment;
                }
                break;
            }

            case State::fragment:
                if (c != eof) {
                    // Takes everything that is left, so further "#" characters belong to the
                    // fragment.
                    percent_encode_into(*url_.fragment_, from(pointer), EncodeSet::fragment);
                    pointer = size;
                }
                break;
        }
    }
    // Comes last because it builds the text from the finished parts.
    url_.serialize();
    return std::move(url_);
}

common::expected<Url, UrlError> parse_url(std::string_view input, const Url* base) {
    // Declared before the parser and alive until the function returns, since the parser may be
    // reading a view of it.
    std::string storage;
    return UrlParser(clean_input(input, storage), base).run();
}

// Does the full parse and drops the result, so it agrees with parse_url() but costs as much.
bool can_parse_url(std::string_view input, const Url* base) { return parse_url(input, base).has_value(); }

}  // namespace webstd
