#pragma once
// Runs one of the reference oracles (Node scripts over the standards' reference implementations,
// installed by the test fixture) on a batch of cases in one process, and gives its JSON results.
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include <unistd.h>

namespace webstd_test {

inline nlohmann::json run_reference_oracle(const std::string& script, const nlohmann::json& cases) {
    const auto dir = std::filesystem::temp_directory_path() / ("webstd-reference-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto in_path = dir / "cases.json";
    const auto out_path = dir / "results.json";
    std::ofstream(in_path) << cases.dump();
    const std::string command = std::string(WEBSTD_NODE) + " " + script + " " + WEBSTD_REFERENCE_MODULES + " " +
                                in_path.string() + " " + out_path.string();
    const int status = std::system(command.c_str());
    nlohmann::json results;
    if (status == 0) {
        std::ifstream in(out_path);
        results = nlohmann::json::parse(in, nullptr, false);
    }
    std::filesystem::remove_all(dir);
    if (status != 0 || results.is_discarded()) throw std::runtime_error("the reference oracle failed: " + command);
    return results;
}

}  // namespace webstd_test
