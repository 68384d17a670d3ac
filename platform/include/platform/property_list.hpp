#pragma once
// Property lists, the format of a bundle's Contents/Info.plist: read in one place, by the platform's own
// reader.
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The entries of a property list's top-level dictionary whose values are strings.
using PropertyStrings = std::map<std::string, std::string, std::less<>>;

// `bytes` read as a property list (XML or binary); nothing when they are not one or its root is not a
// dictionary. Entries of other types are left out.
std::optional<PropertyStrings> property_list_strings(std::string_view bytes);

}  // namespace platform
