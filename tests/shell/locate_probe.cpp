// Prints where the shell finds the bridge's web extension from wherever this program is run.
#include <cstdio>

#include "wkg.bridge.hpp"

int main() {
    auto directory = shell::detail::GtkBridge::locate_extension_directory();
    std::puts(directory ? directory->c_str() : directory.error().text.c_str());
    return directory ? 0 : 1;
}
