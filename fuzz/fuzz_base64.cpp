// The Base64 decoder: never crashes, and what it accepts is exactly what the encoder writes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/base64.hpp"
#include "common/semver.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto decoded = common::base64_decode(text);
    if (decoded) {
        if (common::base64_encode(*decoded) != text) __builtin_trap();
    } else if (decoded.error().text.empty()) {
        __builtin_trap();
    }
    // Versions come from the same hostile manifests; printing a parsed one gives the same text back.
    if (auto version = common::parse_semver(text); version && common::to_string(*version) != text) __builtin_trap();
    return 0;
}
