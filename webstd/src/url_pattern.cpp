/*
 * Turns a URL pattern into eight compiled component matchers and runs URLs against them. Every way
 * of building a pattern ends in the `create` overload that takes an init record: `process_init`
 * merges in the base address, components still unset become "*", and each one is compiled with its
 * own encoder and options. Matching reduces a Url, a string or an init record to eight plain
 * strings, which `match` tests one by one against the compiled parts. The accessors read those
 * same parts.
 */
#include "webstd/url_pattern.hpp"

#include "pattern_canonicalize.hpp"
#include "pattern_component.hpp"
#include "pattern_parser.hpp"

#include <array>

namespace webstd {

using detail::Component;

namespace {

constexpr std::size_t component_count = 8;
// Positions in `Components::parts`. `fields`, the `outs` table in `match` and the value arrays in
// `exec` list the components in this same order and are joined by position alone, so a reordering
// here must be repeated in each of them.
enum Index : std::size_t { protocol_i, username_i, password_i, hostname_i, port_i, pathname_i, search_i, hash_i };

common::unexpected<UrlPatternError> error(UrlPatternErrorKind kind, std::string text) {
    return common::unexpected(UrlPatternError{kind, std::move(text)});
}

// The pointers lead into `init` itself, so writing through them changes the record, and they are
// valid only as long as it lives.
std::array<std::optional<std::string>*, component_count> fields(UrlPatternInit& init) {
    return {&init.protocol, &init.username, &init.password, &init.hostname,
            &init.port,     &init.pathname, &init.search,   &init.hash};
}

// With `pattern`, given text is kept as pattern syntax and encoded later, when the component is
// compiled. With `url`, it is literal input and is canonicalised at once.
enum class InitType : std::uint8_t { pattern, url };

// Text taken from a base address is literal, so inside a pattern it is escaped.
std::string base_url_string(std::string_view value, InitType type) {
    return type == InitType::pattern ? detail::escape_pattern_string(value) : std::string(value);
}

// Pattern syntax can hide the leading slash behind an escape or a group, so "\/a" and "{/a}" count
// as absolute for a pattern. For a match input those characters are literal and only a leading "/"
// counts.
bool is_absolute_pathname(std::string_view input, InitType type) {
    if (input.empty()) return false;
    if (input[0] == '/') return true;
    if (type == InitType::url) return false;
    if (input.size() < 2) return false;
    return (input[0] == '\\' || input[0] == '{') && input[1] == '/';
}

// Fills in an init record: components from the base address where the record leaves them out, and,
// for a match input, every component canonicalised.
common::expected<UrlPatternInit, UrlPatternError> process_init(const UrlPatternInit& init, InitType type,
                                                               bool with_empty_defaults) {
    UrlPatternInit result;
    // The init overload of `exec` dereferences every field, so absent ones must hold an empty
    // string. `create` passes false instead, because it needs to see which fields are unset to
    // make them wildcards.
    if (with_empty_defaults)
        for (auto* field : fields(result)) *field = std::string();
    std::optional<Url> base;
    if (init.base_url) {
        auto parsed = parse_url(*init.base_url);
        if (!parsed) return error(UrlPatternErrorKind::invalid_base_url, "invalid base URL \"" + *init.base_url + "\"");
        base = std::move(*parsed);
        const Url& b = *base;
        if (!init.protocol) result.protocol = base_url_string(b.scheme(), type);
        // Credentials are inherited for match inputs only. A pattern leaves them unset, so
        // `create` turns them into "*" and a base address does not tie the pattern to one user.
        if (type != InitType::pattern && !init.protocol && !init.hostname && !init.port && !init.username)
            result.username = base_url_string(b.username(), type);
        if (type != InitType::pattern && !init.protocol && !init.hostname && !init.port && !init.username &&
            !init.password)
            result.password = base_url_string(b.password(), type);
        if (!init.protocol && !init.hostname) result.hostname = base_url_string(b.hostname(), type);
        if (!init.protocol && !init.hostname && !init.port) result.port = b.port();
        if (!init.protocol && !init.hostname && !init.port && !init.pathname)
            result.pathname = base_url_string(b.pathname(), type);
        if (!init.protocol && !init.hostname && !init.port && !init.pathname && !init.search)
            result.search = base_url_string(b.query().value_or(""), type);
        if (!init.protocol && !init.hostname && !init.port && !init.pathname && !init.search && !init.hash)
            result.hash = base_url_string(b.fragment().value_or(""), type);
    }
    const auto canonical = [&](detail::Canonical value) -> common::expected<std::string, UrlPatternError> {
        return value;
    };
    if (init.protocol) {
        std::string_view stripped = *init.protocol;
        // Both "https:" and "https" are accepted; one trailing colon is dropped.
        if (!stripped.empty() && stripped.back() == ':') stripped.remove_suffix(1);
        if (type == InitType::pattern)
            result.protocol = std::string(stripped);
        else {
            auto v = canonical(detail::canonicalize_protocol(stripped));
            if (!v) return common::unexpected(v.error());
            result.protocol = std::move(*v);
        }
    }
    // An absent input leaves `out` untouched, so a value inherited from the base or the empty
    // default survives. A canonicalisation error ends `process_init` as a whole.
    const auto take = [&](const std::optional<std::string>& in, std::optional<std::string>& out,
                          auto canonicalize) -> common::expected<void, UrlPatternError> {
        if (!in) return {};
        if (type == InitType::pattern) {
            out = *in;
            return {};
        }
        auto v = canonicalize(*in);
        if (!v) return common::unexpected(v.error());
        out = std::move(*v);
        return {};
    };
    if (auto r =
            take(init.username, result.username, [](std::string_view v) { return detail::canonicalize_username(v); });
        !r)
        return common::unexpected(r.error());
    if (auto r =
            take(init.password, result.password, [](std::string_view v) { return detail::canonicalize_password(v); });
        !r)
        return common::unexpected(r.error());
    // Taken after the base and the record's own protocol are both settled, since the port and
    // pathname steps below depend on the effective protocol.
    const std::optional<std::string> protocol = result.protocol;
    if (auto r =
            take(init.hostname, result.hostname, [](std::string_view v) { return detail::canonicalize_hostname(v); });
        !r)
        return common::unexpected(r.error());
    if (auto r = take(init.port, result.port,
                      [&](std::string_view v) {
                          return detail::canonicalize_port(
                              v, protocol ? std::optional<std::string_view>(*protocol) : std::nullopt);
                      });
        !r)
        return common::unexpected(r.error());
    if (init.pathname) {
        std::string pathname = *init.pathname;
        // A relative pathname replaces everything after the last slash of the base path: base
        // "/a/b" with "c" gives "/a/" + "c" = "/a/c". This happens even when the record names its
        // own protocol or hostname. In a pattern the base part is escaped first, so that only the
        // record's text acts as syntax.
        if (base && !base->has_opaque_path() && !is_absolute_pathname(pathname, type)) {
            const std::string base_path = base_url_string(base->pathname(), type);
            const std::size_t slash = base_path.rfind('/');
            if (slash != std::string::npos) pathname = base_path.substr(0, slash + 1) + pathname;
        }
        if (type == InitType::pattern) {
            result.pathname = std::move(pathname);
        } else {
            // An unknown protocol is handled like a special one. With empty defaults an absent
            // protocol arrives here as an empty string, hence both tests.
            const bool special_or_empty = !protocol || protocol->empty() || is_special_scheme(*protocol);
            auto v = special_or_empty ? detail::canonicalize_pathname(pathname)
                                      : detail::canonicalize_opaque_pathname(pathname);
            if (!v) return common::unexpected(v.error());
            result.pathname = std::move(*v);
        }
    }
    if (init.search) {
        std::string_view stripped = *init.search;
        // Only one leading "?" is a delimiter: "?a=1" becomes "a=1", and a second "?" stays part
        // of the value. The hash below treats "#" the same way.
        if (!stripped.empty() && stripped.front() == '?') stripped.remove_prefix(1);
        if (type == InitType::pattern)
            result.search = std::string(stripped);
        else {
            auto v = detail::canonicalize_search(stripped);
            if (!v) return common::unexpected(v.error());
            result.search = std::move(*v);
        }
    }
    if (init.hash) {
        std::string_view stripped = *init.hash;
        if (!stripped.empty() && stripped.front() == '#') stripped.remove_prefix(1);
        if (type == InitType::pattern)
            result.hash = std::string(stripped);
        else {
            auto v = detail::canonicalize_hash(stripped);
            if (!v) return common::unexpected(v.error());
            result.hash = std::move(*v);
        }
    }
    return result;
}

// Recognises an opening bracket written plainly, inside a group or escaped: "[", "{[" and "\[".
// `create` uses this to pick the hostname encoder.
bool is_ipv6_hostname_pattern(std::string_view input) {
    if (input.size() < 2) return false;
    return input[0] == '[' || ((input[0] == '{' || input[0] == '\\') && input[1] == '[');
}

}  // namespace

struct UrlPattern::Components {
    std::array<Component, component_count> parts;
};

common::expected<UrlPattern, UrlPatternError> UrlPattern::create(std::string_view constructor_string,
                                                                 UrlPatternOptions options) {
    auto init = parse_constructor_string(constructor_string);
    if (!init) return common::unexpected(init.error());
    // No base is set on this route, so a missing protocol would otherwise be filled with "*" in
    // the init overload and match any scheme.
    if (!init->protocol) return error(UrlPatternErrorKind::missing_protocol, "a relative pattern needs a base URL");
    return create(*init, options);
}

common::expected<UrlPattern, UrlPatternError> UrlPattern::create(std::string_view constructor_string,
                                                                 std::string_view base_url, UrlPatternOptions options) {
    auto init = parse_constructor_string(constructor_string);
    if (!init) return common::unexpected(init.error());
    // The base is only stored here; `process_init` parses it and reports an invalid one.
    init->base_url = std::string(base_url);
    return create(*init, options);
}

common::expected<UrlPattern, UrlPatternError> UrlPattern::create(const UrlPatternInit& init,
                                                                 UrlPatternOptions options) {
    auto processed = process_init(init, InitType::pattern, false);
    if (!processed) return common::unexpected(processed.error());
    // Must run before the code below, which dereferences every field. Components that the base did
    // not supply also become wildcards here, so a pathname given with a base leaves search and
    // hash open.
    for (auto* field : fields(*processed))
        if (!*field) *field = "*";
    if (const auto port = default_port(*processed->protocol); port && *processed->port == std::to_string(*port))
        processed->port = std::string();

    auto components = std::make_shared<Components>();
    auto& parts = components->parts;
    const auto compile = [](const std::string& input, const detail::EncodingCallback& encode,
                            const detail::PatternOptions& o,
                            Component& out) -> common::expected<void, UrlPatternError> {
        auto c = detail::compile_component(input, encode, o);
        if (!c) return common::unexpected(c.error());
        out = std::move(*c);
        return {};
    };
    // `ignore_case` reaches pathname, search and hash only; the other components are compiled
    // without it.
    const detail::PatternOptions plain = detail::default_options();
    detail::PatternOptions case_options = detail::default_options();
    case_options.ignore_case = options.ignore_case;

    if (auto r = compile(*processed->protocol, detail::canonicalize_protocol, plain, parts[protocol_i]); !r)
        return common::unexpected(r.error());
    if (auto r = compile(*processed->username, detail::canonicalize_username, plain, parts[username_i]); !r)
        return common::unexpected(r.error());
    if (auto r = compile(*processed->password, detail::canonicalize_password, plain, parts[password_i]); !r)
        return common::unexpected(r.error());
    // Reads the compiled protocol, so the protocol must be compiled first. The answer selects the
    // pathname rules further down.
    const bool special = detail::matches_a_special_scheme(parts[protocol_i]);
    detail::EncodingCallback hostname_encoding =
        is_ipv6_hostname_pattern(*processed->hostname)
            ? detail::EncodingCallback(detail::canonicalize_ipv6_hostname)
            : detail::EncodingCallback([](std::string_view v) { return detail::canonicalize_hostname(v); });
    if (auto r = compile(*processed->hostname, hostname_encoding, detail::hostname_options(), parts[hostname_i]); !r)
        return common::unexpected(r.error());
    // The encoder gets no protocol here; a default port was already removed above, where the
    // protocol text was at hand.
    if (auto r = compile(
            *processed->port, [](std::string_view v) { return detail::canonicalize_port(v); }, plain, parts[port_i]);
        !r)
        return common::unexpected(r.error());
    // Special schemes have slash-separated paths and need the pathname options. Other schemes get
    // the opaque path encoder and the default options.
    if (special) {
        detail::PatternOptions path_options = detail::pathname_options();
        path_options.ignore_case = options.ignore_case;
        if (auto r = compile(*processed->pathname, detail::canonicalize_pathname, path_options, parts[pathname_i]); !r)
            return common::unexpected(r.error());
    } else {
        if (auto r =
                compile(*processed->pathname, detail::canonicalize_opaque_pathname, case_options, parts[pathname_i]);
            !r)
            return common::unexpected(r.error());
    }
    if (auto r = compile(*processed->search, detail::canonicalize_search, case_options, parts[search_i]); !r)
        return common::unexpected(r.error());
    if (auto r = compile(*processed->hash, detail::canonicalize_hash, case_options, parts[hash_i]); !r)
        return common::unexpected(r.error());
    return UrlPattern(std::move(components));
}

// `values` must point to `component_count` strings in `Index` order. All components have to match;
// the first failure drops the partly filled result.
std::optional<UrlPatternResult> UrlPattern::match(const std::string* values) const {
    UrlPatternResult result;
    UrlPatternComponentResult* outs[component_count] = {&result.protocol, &result.username, &result.password,
                                                        &result.hostname, &result.port,     &result.pathname,
                                                        &result.search,   &result.hash};
    for (std::size_t i = 0; i < component_count; ++i) {
        const Component& component = components_->parts[i];
        auto groups = component.regex.match(values[i]);
        if (!groups) return std::nullopt;
        outs[i]->input = values[i];
        // Names and captures are paired by position, and the loop stops at the shorter list.
        for (std::size_t g = 0; g < groups->size() && g < component.group_names.size(); ++g)
            outs[i]->groups.emplace_back(component.group_names[g], std::move((*groups)[g]));
    }
    return result;
}

// An absent query or fragment becomes an empty string, so patterns cannot tell "/a" from "/a?".
std::optional<UrlPatternResult> UrlPattern::exec(const Url& url) const {
    const std::string values[component_count] = {
        url.scheme(), url.username(), url.password(),           url.hostname(),
        url.port(),   url.pathname(), url.query().value_or(""), url.fragment().value_or("")};
    return match(values);
}

std::optional<UrlPatternResult> UrlPattern::exec(std::string_view url, const Url* base) const {
    auto parsed = parse_url(url, base);
    // Input that cannot be parsed counts as no match, not as an error. The init overload below
    // does the same when `process_init` fails.
    if (!parsed) return std::nullopt;
    return exec(*parsed);
}

std::optional<UrlPatternResult> UrlPattern::exec(const UrlPatternInit& input) const {
    auto processed = process_init(input, InitType::url, true);
    if (!processed) return std::nullopt;
    const std::string values[component_count] = {*processed->protocol, *processed->username, *processed->password,
                                                 *processed->hostname, *processed->port,     *processed->pathname,
                                                 *processed->search,   *processed->hash};
    return match(values);
}

bool UrlPattern::test(const Url& url) const { return exec(url).has_value(); }
bool UrlPattern::test(std::string_view url, const Url* base) const { return exec(url, base).has_value(); }

// This and the accessors below return references into the compiled components, which must outlive
// their use.
const std::string& UrlPattern::protocol() const { return components_->parts[protocol_i].pattern; }
const std::string& UrlPattern::username() const { return components_->parts[username_i].pattern; }
const std::string& UrlPattern::password() const { return components_->parts[password_i].pattern; }
const std::string& UrlPattern::hostname() const { return components_->parts[hostname_i].pattern; }
const std::string& UrlPattern::port() const { return components_->parts[port_i].pattern; }
const std::string& UrlPattern::pathname() const { return components_->parts[pathname_i].pattern; }
const std::string& UrlPattern::search() const { return components_->parts[search_i].pattern; }
const std::string& UrlPattern::hash() const { return components_->parts[hash_i].pattern; }

bool UrlPattern::has_regexp_groups() const {
    for (const Component& c : components_->parts)
        if (c.has_regexp_groups) return true;
    return false;
}

common::expected<UrlPattern, UrlPatternError> remote_page_pattern(std::string_view constructor_string) {
    auto init = parse_constructor_string(constructor_string);
    if (!init) return common::unexpected(init.error());
    // Built in place: assigning the literal trips GCC 12's false overlap warning (-Wrestrict) at -O3.
    const std::string_view wildcard = "*";
    if (!init->pathname || init->pathname->empty() || *init->pathname == "/") init->pathname.emplace(wildcard);
    if (!init->search || init->search->empty()) init->search.emplace(wildcard);
    if (!init->hash || init->hash->empty()) init->hash.emplace(wildcard);
    if (!init->protocol) return error(UrlPatternErrorKind::missing_protocol, "a relative pattern needs a base URL");
    return UrlPattern::create(*init);
}

}  // namespace webstd
