#pragma once
#include <string_view>

namespace korvo {

// The version the executable was built as, from the project version; kept apart from the
// configuration's own version so that release verification can compare the two.
extern const std::string_view executable_version;

}  // namespace korvo
