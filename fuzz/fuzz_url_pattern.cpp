// Any byte string as a pattern: the part before the first newline is a constructor string (or, when
// the input starts with "P", a pathname pattern), the rest an address to match.
#include "webstd/url_pattern.hpp"

#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t newline = input.find('\n');
    const std::string_view pattern_text = input.substr(0, newline);
    const std::string_view address =
        newline == std::string_view::npos ? std::string_view("https://example.com/a/b?c#d") : input.substr(newline + 1);
    common::expected<webstd::UrlPattern, webstd::UrlPatternError> pattern =
        common::unexpected(webstd::UrlPatternError{webstd::UrlPatternErrorKind::invalid_pattern, ""});
    if (!pattern_text.empty() && pattern_text[0] == 'P') {
        webstd::UrlPatternInit init;
        init.pathname = std::string(pattern_text.substr(1));
        pattern = webstd::UrlPattern::create(init, webstd::UrlPatternOptions{size % 2 == 0});
    } else {
        pattern = webstd::UrlPattern::create(pattern_text, "https://base.example/dir/");
    }
    if (pattern) {
        (void)pattern->test(address);
        (void)pattern->exec(address);
        webstd::UrlPatternInit as_init;
        as_init.pathname = std::string(address);
        (void)pattern->exec(as_init);
    }
    (void)webstd::remote_page_pattern(pattern_text);
    return 0;
}
