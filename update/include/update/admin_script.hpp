#pragma once
// The administrator-rights replacement: one AppleScript statement, `do shell script "..." with
// administrator privileges`, whose shell command deletes the install location and, only if that
// worked, moves the extraction directory there.
#include <string>
#include <string_view>

namespace korvo::update {

// One shell word in which every character, quotes included, stands for itself.
std::string shell_quote(std::string_view word);

// The text of an AppleScript string literal holding `text`.
std::string applescript_string(std::string_view text);

// rm -rf '<install>' && mv -f '<extracted>' '<install>'
std::string replace_command(std::string_view install_location, std::string_view extracted);

// do shell script "<replace_command, escaped>" with administrator privileges
std::string admin_replace_script(std::string_view install_location, std::string_view extracted);

}  // namespace korvo::update
