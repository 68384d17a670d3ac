#pragma once
// File moves that need more than the C++ library offers: an atomic swap of two paths, and a move
// that never replaces what is already at the target.
#include <filesystem>

#include "common/error.hpp"

namespace platform {

// Swaps what the two paths name in one atomic step. False when the file system cannot (or either
// path is missing); the caller then takes a slower way.
bool exchange_paths(const std::filesystem::path& a, const std::filesystem::path& b);

// Moves `from` to `to` unless something is at `to` already (also something that appears during the
// move). True when moved; false when `to` is taken, `from` untouched. Fails as `file_system` with the
// system's text; the cause names the move and the call that refused it.
common::outcome<bool> move_without_replacing(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace platform
