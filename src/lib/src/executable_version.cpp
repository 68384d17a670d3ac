/*
 * Holds the version that the build defines through KORVO_EXECUTABLE_VERSION.
 */
#include "korvo/executable_version.hpp"

namespace korvo {

const std::string_view executable_version = KORVO_EXECUTABLE_VERSION;

}  // namespace korvo
