#pragma once
// A URL pattern init record as the test data writes it (JSON keys as in JavaScript).
#include <nlohmann/json.hpp>

#include <optional>
#include <string>

#include "webstd/url_pattern.hpp"

namespace webstd_test {

inline webstd::UrlPatternInit to_init(const nlohmann::json& record) {
    webstd::UrlPatternInit init;
    const auto read = [&](const char* key, std::optional<std::string>& out) {
        if (record.contains(key)) out = record[key].get<std::string>();
    };
    read("protocol", init.protocol);
    read("username", init.username);
    read("password", init.password);
    read("hostname", init.hostname);
    read("port", init.port);
    read("pathname", init.pathname);
    read("search", init.search);
    read("hash", init.hash);
    read("baseURL", init.base_url);
    return init;
}

}  // namespace webstd_test
