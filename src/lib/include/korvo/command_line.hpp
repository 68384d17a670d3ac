#pragma once
#include <string>
#include <vector>

namespace korvo {

// The process's command line as a list of texts, the program path first.
std::vector<std::string> command_line();

}  // namespace korvo
