#include "shell/app.hpp"
#include "shell/bridge.hpp"
#include "webstd/url.hpp"

namespace shell {

bool is_local_page(std::string_view url) {
    auto parsed = webstd::parse_url(url);
    return parsed && parsed->scheme() == local_scheme && parsed->host() == "localhost";
}

}  // namespace shell
