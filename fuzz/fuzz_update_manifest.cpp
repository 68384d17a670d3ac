// Release manifests from a hostile update server: any body gets a manifest or a failure text.
#include <cstddef>
#include <cstdint>

#include <nlohmann/json.hpp>

#include "update/manifest.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto value = nlohmann::json::parse(data, data + size, nullptr, false);
    if (value.is_discarded()) return 0;
    auto manifest = korvo::update::decode_manifest(value);
    if (manifest) {
        (void)korvo::update::choose_platform(*manifest);
        (void)common::to_string(manifest->version);
    } else if (manifest.error().empty()) {
        __builtin_trap();  // every failure names itself
    }
    (void)korvo::update::parse_rfc3339(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
