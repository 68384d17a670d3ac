// Any byte string, parsed alone and against bases of each kind. A parsed address must serialise to
// text that parses back to itself.
#include "webstd/url.hpp"

#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

const webstd::Url& base(int which) {
    static const webstd::Url bases[] = {
        *webstd::parse_url("https://user:pw@example.com:8080/a/b/c?q#f"),
        *webstd::parse_url("file:///C:/dir/file"),
        *webstd::parse_url("sc://host/dir/"),
        *webstd::parse_url("mailto:someone@example.com"),
    };
    return bases[which];
}

void check_round_trip(const webstd::Url& url) {
    auto again = webstd::parse_url(url.href());
    if (!again || again->href() != url.href()) std::abort();
    (void)url.origin();
    (void)url.host();
    (void)url.search();
    (void)url.hash();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    if (auto url = webstd::parse_url(input))
        check_round_trip(*url);
    else
        (void)url.error().message();
    const int which = size == 0 ? 0 : data[0] % 4;
    if (auto url = webstd::parse_url(input, &base(which))) check_round_trip(*url);
    return 0;
}
