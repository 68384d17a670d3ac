#pragma once
#include <string_view>

namespace korvo {

// Opens any address with the system opener, as its only argument, without a shell and without
// waiting for it. A failure to start the opener is logged ("could not open {}: {}") and goes no further.
void launch_url(std::string_view address);

}  // namespace korvo
