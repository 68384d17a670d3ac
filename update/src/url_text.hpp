#pragma once
// Address parsing for the updater: the web address parser with its own message as the failure text.
#include <string>
#include <string_view>

#include "common/expected.hpp"
#include "webstd/url.hpp"

namespace korvo::update {

inline common::result<webstd::Url> parse_url_text(std::string_view text) {
    auto url = webstd::parse_url(text);
    if (!url) return common::fail(std::string(url.error().message()));
    return std::move(*url);
}

// The serialised form of an absolute address.
inline common::result<std::string> parse_absolute_url(std::string_view text) {
    auto url = parse_url_text(text);
    if (!url) return common::fail(url.error());
    return url->href();
}

}  // namespace korvo::update
