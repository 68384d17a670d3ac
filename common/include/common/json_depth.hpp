#pragma once
// JSON from outside (pages, servers) is measured before it is parsed: the JSON reader and the value
// types recurse once per level, so an unbounded depth would be an unbounded stack.
#include <string_view>

namespace common {

// The deepest nesting of arrays and objects in `text`, counted outside strings; 0 for a scalar.
// Reads the text once, left to right, without recursion.
int json_nesting_depth(std::string_view text);

}  // namespace common
