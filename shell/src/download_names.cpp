// Names of downloaded files: what is left of a suggestion once it is safe, and the numbered forms that
// keep an existing file from being overwritten.
#include <filesystem>

#include "platform/user_folders.hpp"
#include "shell/downloads.hpp"

namespace shell {

std::string download_directory() {
    const std::string home = platform::user_folder(platform::UserFolder::home).value_or("");
    if (auto configured = platform::user_folder(platform::UserFolder::downloads)) {
        // Without a configured folder some systems answer with the home folder itself; files do not go there.
        if (*configured != home) return *configured;
    }
    return (std::filesystem::path(home) / "Downloads").string();
}

std::string safe_file_name(const std::string& suggested) {
    std::string name = suggested;
    if (auto slash = name.find_last_of("/\\"); slash != std::string::npos) name = name.substr(slash + 1);
    std::erase_if(name, [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
    while (!name.empty() && (name.front() == '.' || name.front() == ' ')) name.erase(name.begin());
    while (!name.empty() && name.back() == ' ') name.pop_back();
    if (name.empty()) return "download";
    // Within the file system's limit of 255 bytes, with room for " (99)" and a temporary suffix.
    if (name.size() > 200) {
        auto dot = name.find_last_of('.');
        std::string extension = dot != std::string::npos && name.size() - dot <= 16 ? name.substr(dot) : "";
        name = name.substr(0, 200 - extension.size());
        // Never cut a UTF-8 sequence in two.
        while (!name.empty() && (static_cast<unsigned char>(name.back()) & 0xC0) == 0x80) name.pop_back();
        if (!name.empty() && static_cast<unsigned char>(name.back()) >= 0xC0) name.pop_back();
        name += extension;
    }
    return name;
}

std::string numbered_file_name(const std::string& wanted, int attempt) {
    if (attempt == 0) return wanted;
    auto dot = wanted.find_last_of('.');
    if (dot == 0 || dot == std::string::npos || dot + 1 == wanted.size()) dot = wanted.size();
    // "archive.tar.gz" numbers as "archive (1).tar.gz".
    if (wanted.size() - dot <= 3 && dot > 4 && wanted.compare(dot - 4, 4, ".tar") == 0) dot -= 4;
    return wanted.substr(0, dot) + " (" + std::to_string(attempt) + ")" + wanted.substr(dot);
}

}  // namespace shell
