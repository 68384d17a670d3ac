#include "update/admin_script.hpp"

namespace korvo::update {

std::string shell_quote(std::string_view word) {
    std::string out = "'";
    for (const char c : word) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

std::string applescript_string(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

std::string replace_command(std::string_view install_location, std::string_view extracted) {
    return "rm -rf " + shell_quote(install_location) + " && mv -f " + shell_quote(extracted) + " " +
           shell_quote(install_location);
}

std::string admin_replace_script(std::string_view install_location, std::string_view extracted) {
    return "do shell script " + applescript_string(replace_command(install_location, extracted)) +
           " with administrator privileges";
}

}  // namespace korvo::update
