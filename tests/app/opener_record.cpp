/*
 * Reads back the opener's calls from a directory named by the environment, one file per call.
 * Nothing is cached: each query reads the directory anew, and waiting is repeated querying.
 * Iterating an empty path throws, so tests check record_directory first, as the macro in the
 * header does.
 */
#include "opener_record.hpp"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>

namespace apptest {

std::filesystem::path record_directory() {
    const char* record = std::getenv("APP_TEST_OPENER_RECORD");
    return record ? record : "";
}

// Every recorded call of the opener, each as its argument list.
std::vector<Call> opener_calls() {
    std::vector<Call> calls;
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(record_directory())) {
        if (!entry.path().filename().string().starts_with(".")) files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) {
        return std::filesystem::last_write_time(a) < std::filesystem::last_write_time(b);
    });
    for (const auto& file : files) {
        std::ifstream in(file, std::ios::binary);
        std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        Call call;
        size_t start = 0;
        // Each argument ends with a NUL byte, so "a\0\0" gives "a" and an empty argument; bytes
        // after the last NUL are dropped.
        for (size_t end; (end = bytes.find('\0', start)) != std::string::npos; start = end + 1) {
            call.push_back(bytes.substr(start, end - start));
        }
        calls.push_back(call);
    }
    return calls;
}

// Gives up after about twenty seconds. More calls than asked for also count as success.
bool wait_for_calls(size_t count) {
    for (int attempt = 0; attempt < 400; ++attempt) {
        if (opener_calls().size() >= count) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

void forget_opener_calls() {
    for (const auto& entry : std::filesystem::directory_iterator(record_directory())) std::filesystem::remove(entry);
}

}  // namespace apptest
