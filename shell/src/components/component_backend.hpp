#pragma once
// What the core components need from the backend besides the window and web view handles: the
// application's menu bar as the user sees it, and image decoding. Neutral declarations; each backend
// implements them in files named for it.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "common/expected.hpp"

namespace shell::detail {

// One entry of a menu: its title as shown (mnemonic marks included) and, for a submenu, its items.
struct MenuEntry {
    std::string title;
    bool submenu = false;  // an empty submenu still is one
    std::vector<MenuEntry> items;
};

// The application's menu bar, entries in order, sections flattened into their menu; empty when the
// application has none.
std::vector<MenuEntry> menu_bar_entries();

// The backend's own form of a decoded image, kept so that the pixels need not be copied out.
struct NativeImage;

struct DecodedImage {
    int width = 0;
    int height = 0;
    std::shared_ptr<NativeImage> pixels;
};

// Decodes an image file's bytes (PNG, JPEG, ...); fails with "could not read the image: <reason>".
common::result<DecodedImage> decode_image(std::span<const std::uint8_t> bytes);

}  // namespace shell::detail
