/*
 * Builds an Updater from the settings and the running executable, and fills in the placeholders of
 * endpoint addresses. create_updater finds the executable unless one is given, derives the install
 * location from it and copies the transport choices into the HTTP options. It also succeeds
 * outside an app bundle; require_app_bundle is the separate test that refuses such an Updater.
 */
#include "update/updater.hpp"

#include <unistd.h>

#include <cerrno>
#include <climits>

#include "common/log.hpp"
#include "platform/bundle.hpp"
#include "platform/process.hpp"

namespace korvo::update {
namespace {

// The search resumes after the inserted text, so a replacement that contains `from` is not
// expanded again. `from` must not be empty, since an empty text matches at every position and the
// loop would not end.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

// "+" would read as a space in a query; control characters cannot stand in an address at all.
std::string encode_version(const common::SemVer& version) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : common::to_string(version)) {
        const auto byte = static_cast<unsigned char>(c);
        // The comparison and the shifts use the unsigned byte, because a plain char may be
        // negative. "+" is 0x2B, so "1.2.0+5" becomes "1.2.0%2B5".
        if (c == '+' || byte < 0x20 || byte == 0x7f) {
            out += '%';
            out += hex[byte >> 4];
            out += hex[byte & 0xf];
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace

common::result<std::filesystem::path> running_executable() { return platform::executable_path(); }

// Gives the bundle that holds the executable, or else the directory it lies in.
common::result<std::filesystem::path> install_location_of(const std::filesystem::path& executable) {
    const std::optional<platform::Bundle> bundle = platform::bundle_of_executable(executable);
    const std::filesystem::path location = bundle ? bundle->path : executable.parent_path();
    // The location is what an update replaces, so the root is refused: "/app" outside a bundle has
    // "/" as its parent. A bare "app" has an empty parent and fails too.
    if (location.empty() || location == location.root_path()) {
        return common::fail("Failed to determine updater package extract path.");
    }
    return location;
}

// Comparing the paths also refuses an Updater whose install location is not the bundle its
// executable runs from.
common::result<void> require_app_bundle(const Updater& updater) {
    const std::optional<platform::Bundle> bundle = platform::bundle_of_executable(updater.executable);
    if (bundle && bundle->path == updater.install_location) return {};
    return common::fail(
        "Korvo can only update itself when it runs from an app bundle (<name>.app/Contents/MacOS/); "
        "it runs from " +
        updater.executable.parent_path().string());
}

common::result<Updater> create_updater(const UpdaterSettings& settings, const common::SemVer& current_version,
                                       std::optional<std::filesystem::path> executable) {
    if (settings.endpoints.empty()) return common::fail("Updater does not have any endpoints set.");
    // An executable passed in is used as it stands, and the running one is not looked up.
    if (!executable) {
        auto running = running_executable();
        if (!running) {
            // Logged here, where what was looked for is known; the caller passes on the text alone.
            common::log::warn("could not find the running executable: {}", common::describe(running.error()));
            return common::fail(running.error().text);
        }
        executable = std::move(*running);
    }
    auto location = install_location_of(*executable);
    if (!location) return common::fail(location.error());

    Updater updater;
    updater.current_version = current_version;
    updater.endpoints = settings.endpoints;
    updater.pubkey = settings.pubkey;
    updater.insecure_transport = settings.insecure_transport;
    updater.executable = *executable;
    updater.install_location = std::move(*location);
    updater.http = default_http_options();
    // The inverse of insecure_transport: plain HTTP is possible only where the settings ask for
    // it.
    updater.http.https_only = !settings.insecure_transport;
    updater.http.accept_invalid_certs = settings.accept_invalid_certs;
    updater.http.accept_invalid_hostnames = settings.accept_invalid_hostnames;
    return updater;
}

std::string substitute_placeholders(std::string_view endpoint, const common::SemVer& current_version) {
    const std::string version = encode_version(current_version);
    std::string text(endpoint);
    // An endpoint that has been through URL encoding carries its braces as %7B and %7D, so each
    // placeholder is replaced in both spellings. Text without placeholders comes back unchanged.
    replace_all(text, "%7B%7Bcurrent_version%7D%7D", version);
    replace_all(text, "%7B%7Btarget%7D%7D", update_target);
    replace_all(text, "%7B%7Barch%7D%7D", update_arch);
    replace_all(text, "%7B%7Bbundle_type%7D%7D", update_bundle_type);
    replace_all(text, "{{current_version}}", version);
    replace_all(text, "{{target}}", update_target);
    replace_all(text, "{{arch}}", update_arch);
    replace_all(text, "{{bundle_type}}", update_bundle_type);
    return text;
}

}  // namespace korvo::update
