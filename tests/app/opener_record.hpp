#pragma once
// The opener's calls as tests/app/with_opener.sh records them: the test programs of the real application
// run under it, and its xdg-open writes each call down instead of opening anything.
#include <filesystem>
#include <string>
#include <vector>

namespace apptest {

using Call = std::vector<std::string>;

// Where the calls are written; empty when the test does not run under with_opener.sh.
std::filesystem::path record_directory();
// Every recorded call of the opener, each as its argument list, oldest first.
std::vector<Call> opener_calls();
// Whether `count` calls were recorded within some seconds.
bool wait_for_calls(size_t count);
void forget_opener_calls();

}  // namespace apptest

#define REQUIRE_RECORDING_OPENER()                                                                   \
    if (::apptest::record_directory().empty()) GTEST_SKIP() << "run under tests/app/with_opener.sh"; \
    ::apptest::forget_opener_calls()
