/*
 * Rebuilds the process's arguments from /proc/self/cmdline, split at the NUL bytes.
 */
#include "korvo/command_line.hpp"

#include <fstream>
#include <iterator>

namespace korvo {

std::vector<std::string> command_line() {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::string raw{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::vector<std::string> args;
    size_t start = 0;
    while (start < raw.size()) {
        // Empty arguments are kept: "a", NUL, NUL, "b", NUL gives "a", "" and "b".
        size_t end = raw.find('\0', start);
        if (end == std::string::npos) end = raw.size();
        args.push_back(raw.substr(start, end - start));
        start = end + 1;
    }
    return args;
}

}  // namespace korvo
