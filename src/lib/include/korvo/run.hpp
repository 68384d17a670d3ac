#pragma once
#include <string>
#include <vector>

namespace korvo {

// The whole program: materialises the configuration, answers --verify-release, or starts the
// application and hands the main thread to the event loop. Called once, on the main thread, with the
// command line the process was started with (the program path first).
void run(std::vector<std::string> command_line);

}  // namespace korvo
