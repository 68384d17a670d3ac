#pragma once

namespace korvo {

// The whole program: materialises the configuration, answers --verify-release, or starts the
// application and hands the main thread to the event loop. Called once, on the main thread.
void run();

}  // namespace korvo
