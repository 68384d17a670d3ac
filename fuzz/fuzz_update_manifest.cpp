// Release manifests from a hostile update server: any body gets a manifest or a failure text.
#include <cstddef>
#include <cstdint>

#include <nlohmann/json.hpp>

#include "update/manifest.hpp"
#include "update/server_json.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Read as the update check reads a body: nesting bounded.
    const auto value = korvo::update::parse_server_json({data, size});
    if (!value) return 0;
    auto manifest = korvo::update::decode_manifest(*value);
    if (manifest) {
        (void)korvo::update::choose_platform(*manifest);
        (void)common::to_string(manifest->version);
    } else if (manifest.error().text.empty()) {
        __builtin_trap();  // every failure names itself
    }
    (void)korvo::update::parse_rfc3339(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
