#pragma once
// Loading the shared web-platform test data; its folder comes from the build (WEBSTD_WPT_DIR).
// The data holds JavaScript strings, some with lone surrogates. A page's string reaches a URL parser
// as a scalar-value string, each lone surrogate read as U+FFFD, so that is what the loader gives.
#include <nlohmann/json.hpp>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

namespace webstd_test {

inline bool is_surrogate_escape(const std::string& s, std::size_t i, char low, char high) {
    if (i + 6 > s.size() || s[i] != '\\' || s[i + 1] != 'u' || (s[i + 2] | 0x20) != 'd') return false;
    const char third = static_cast<char>(s[i + 3] | 0x20);
    return third >= low && third <= high;
}

inline std::string replace_lone_surrogates(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '\\') {
            out += "\\\\";
            ++i;
            continue;
        }
        const bool high = is_surrogate_escape(text, i, '8', 'b');
        const bool low = is_surrogate_escape(text, i, 'c', 'f');
        if (high && is_surrogate_escape(text, i + 6, 'c', 'f')) {
            out.append(text, i, 12);
            i += 11;
        } else if (high || low) {
            out += "\\ufffd";
            i += 5;
        } else {
            out += text[i];
        }
    }
    return out;
}

inline nlohmann::json load_wpt(const std::string& name) {
    const std::string path = std::string(WEBSTD_WPT_DIR) + "/" + name;
    std::ifstream in(path);
    if (!in) throw std::runtime_error("missing test data: " + path);
    std::ostringstream text;
    text << in.rdbuf();
    return nlohmann::json::parse(replace_lone_surrogates(text.str()));
}

}  // namespace webstd_test
