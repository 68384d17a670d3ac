#include <algorithm>
#include <cctype>

#include "shell/app.hpp"
#include "shell/bridge.hpp"
#include "webstd/url.hpp"

namespace shell {

bool is_local_page(std::string_view url) {
    // Asked on every call, almost always about a remote page: an address that plainly starts with
    // another scheme is answered without parsing. Text the parser would first clean up (leading
    // blanks or controls, tabs or newlines anywhere) goes the long way.
    const bool clean = !url.empty() && static_cast<unsigned char>(url.front()) > 0x20 &&
                       url.find_first_of("\t\n\r") == std::string_view::npos;
    const std::string prefix = std::string(local_scheme) + ":";
    if (clean &&
        !(url.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), url.begin(), [](char a, char b) {
              return a == std::tolower(static_cast<unsigned char>(b));
          })))
        return false;
    auto parsed = webstd::parse_url(url);
    return parsed && parsed->scheme() == local_scheme && parsed->host() == "localhost";
}

std::string local_page_origin() { return std::string(local_scheme) + "://localhost"; }

}  // namespace shell
