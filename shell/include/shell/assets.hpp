#pragma once
// The local asset table served on the shell's own scheme: key ("/index.html") to stored bytes.
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

namespace shell {

enum class AssetEncoding { identity, brotli };

struct Asset {
    std::string mime_type;
    AssetEncoding encoding = AssetEncoding::identity;
    std::span<const std::uint8_t> stored;  // compiled-in bytes, as stored
};

using AssetTable = std::map<std::string, Asset, std::less<>>;

}  // namespace shell
