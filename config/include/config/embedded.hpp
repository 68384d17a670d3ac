#pragma once
// Data compiled into the executable at build time from dist/ and icons/ (see tools/embed_assets.cpp).
#include <cstdint>
#include <span>

#include "shell/assets.hpp"

namespace korvo::config {

shell::AssetTable embedded_assets();
std::span<const std::uint8_t> embedded_window_icon();

}  // namespace korvo::config
