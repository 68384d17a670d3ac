// Korvo in the freedesktop application menu: a desktop entry under $XDG_DATA_HOME/applications that starts
// the installed bundle, and the bundle's icons in the hicolor theme.
#include "korvo/desktop_integration.hpp"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <filesystem>
#include <optional>
#include <system_error>
#include <vector>

#include "common/expected.hpp"
#include "common/log.hpp"
#include "platform/bundle.hpp"
#include "platform/files.hpp"
#include "platform/xdg.base_folders.hpp"
#include "platform/xdg.desktop_entry.hpp"

namespace korvo {
namespace fs = std::filesystem;
namespace {

// The bundle's PNG icons and the hicolor size each belongs to.
struct IconFile {
    const char* bundled;
    const char* size;
};
constexpr IconFile icon_files[] = {{"32x32.png", "32x32"}, {"128x128.png", "128x128"}, {"128x128@2x.png", "256x256"}};

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The Exec value: the argument's quoting, then the general escaping of string values, which doubles
// each backslash again.
std::string exec_value(const fs::path& executable) {
    std::string escaped;
    for (const char c : platform::exec_argument(executable.string())) {
        if (c == '\\') escaped += '\\';
        escaped += c;
    }
    return escaped;
}

// The files integration owns, under a data directory ($XDG_DATA_HOME or ~/.local/share).
struct IntegrationFiles {
    fs::path desktop_entry;  // applications/<identifier>.desktop
    fs::path icons;          // icons/hicolor: <size>/apps/<identifier>.png below it
};

IntegrationFiles integration_files(const fs::path& data_directory, std::string_view identifier) {
    return {data_directory / "applications" / (std::string(identifier) + ".desktop"), data_directory / "icons/hicolor"};
}

// The desktop entry that starts `executable`, its icon named `identifier`.
std::string desktop_entry(const fs::path& executable, std::string_view identifier) {
    std::string entry = "[Desktop Entry]\n";
    entry += "Type=Application\n";
    entry += "Version=1.0\n";
    entry += "Name=Korvo\n";
    entry += "Comment=Korvo in a window of its own\n";
    entry += "Exec=" + exec_value(executable) + "\n";
    entry += "TryExec=" + executable.string() + "\n";
    entry += "Icon=" + std::string(identifier) + "\n";
    entry += "Terminal=false\n";
    entry += "Categories=Office;ProjectManagement;\n";
    entry += "StartupNotify=true\n";
    entry += "StartupWMClass=" + std::string(identifier) + "\n";
    return entry;
}

struct Wanted {
    fs::path path;
    std::string content;
};

// Everything integration writes for the bundle: the icons first, the entry last.
common::result<std::vector<Wanted>> wanted_files(const fs::path& bundle, const IntegrationFiles& files,
                                                 std::string_view identifier) {
    std::vector<Wanted> wanted;
    for (const auto& icon : icon_files) {
        const fs::path source = bundle / "Contents/Resources/icons" / icon.bundled;
        if (!fs::is_regular_file(source)) return common::fail("the bundle has no icon " + source.string());
        wanted.push_back({files.icons / icon.size / "apps" / (std::string(identifier) + ".png"), read_file(source)});
    }
    wanted.push_back({files.desktop_entry, desktop_entry(bundle / "Contents/MacOS/korvo", identifier)});
    return wanted;
}

// Writes the entry and the icons of the bundle at `bundle` (its Contents/Resources/icons), replacing what an
// earlier integration wrote. The entry is written last, so the menu never shows an entry without its icon.
common::result<void> integrate(const fs::path& bundle, const fs::path& data_directory, std::string_view identifier) {
    auto wanted = wanted_files(bundle, integration_files(data_directory, identifier), identifier);
    if (!wanted) return common::fail(wanted.error());
    for (const auto& file : *wanted) {
        if (fs::exists(file.path) && read_file(file.path) == file.content) continue;
        if (auto written = platform::write_file_atomically(file.path, file.content); !written) return written;
    }
    // Icon theme caches notice a new icon by the theme folder's time.
    std::error_code ignored;  // a stale cache time only delays the icon; nothing to report
    fs::last_write_time(integration_files(data_directory, identifier).icons, fs::file_time_type::clock::now(), ignored);
    return {};
}

// Removes what integrate writes; nothing there is not a failure.
common::result<void> unintegrate(const fs::path& data_directory, std::string_view identifier) {
    const IntegrationFiles files = integration_files(data_directory, identifier);
    std::vector<fs::path> paths = {files.desktop_entry};
    for (const auto& icon : icon_files)
        paths.push_back(files.icons / icon.size / "apps" / (std::string(identifier) + ".png"));
    for (const auto& path : paths) {
        std::error_code error;
        fs::remove(path, error);
        if (error) return common::fail("cannot remove " + path.string() + ": " + error.message());
    }
    return {};
}

}  // namespace

int run_integration(std::span<const std::string> args, std::string_view identifier) {
    const fs::path data = platform::xdg_base_folder(platform::XdgBase::data);
    if (args[1] == unintegrate_switch) {
        if (auto removed = unintegrate(data, identifier); !removed) {
            std::fprintf(stderr, "Korvo could not be removed from the applications menu: %s\n",
                         removed.error().text.c_str());
            return 1;
        }
        std::printf("Korvo is no longer in the applications menu.\n");
        return 0;
    }
    const std::optional<platform::Bundle> bundle = platform::running_bundle();
    if (!bundle) {
        std::fprintf(stderr,
                     "Korvo could not be added to the applications menu: it is not running from an installed "
                     "Korvo.app\n");
        return 1;
    }
    if (auto added = integrate(bundle->path, data, identifier); !added) {
        std::fprintf(stderr, "Korvo could not be added to the applications menu: %s\n", added.error().text.c_str());
        return 1;
    }
    std::printf("Korvo is in the applications menu: %s\n", integration_files(data, identifier).desktop_entry.c_str());
    return 0;
}

void refresh_integration(std::string_view identifier) {
    const fs::path data = platform::xdg_base_folder(platform::XdgBase::data);
    const fs::path entry = integration_files(data, identifier).desktop_entry;
    if (!fs::exists(entry)) return;
    const std::optional<platform::Bundle> bundle = platform::running_bundle();
    if (!bundle) return;
    // Only the entry of this bundle is kept up to date; one that starts another copy is left alone.
    const std::string current = read_file(entry);
    if (current.find("TryExec=" + (bundle->path / "Contents/MacOS/korvo").string() + "\n") == std::string::npos) return;
    if (auto refreshed = integrate(bundle->path, data, identifier); !refreshed) {
        common::log::warn("could not refresh the applications menu entry: {}", refreshed.error().text);
    }
}

}  // namespace korvo
