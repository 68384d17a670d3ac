// The bridge's web extension is found beside a bundled executable, and in the build tree otherwise.
#include <gtest/gtest.h>

#include <filesystem>

#include "process.hpp"

namespace {

namespace fs = std::filesystem;

TEST(WebExtensionLocation, FromTheBuildTreeAndFromInsideABundle) {
    // The probe prints either the directory or the error text to standard output, so `out`
    // explains a failing status.
    auto from_build = testsupport::run_process({LOCATE_PROBE});
    EXPECT_EQ(from_build.exit_status, 0) << from_build.out;
    EXPECT_EQ(from_build.out, std::string(WEBEXT_BUILD_DIR) + "\n");

    const fs::path bundle = fs::path(testing::TempDir()) / "Probe.app" / "Contents";
    // Leftovers of an earlier run would make `copy_file` throw, as it does not overwrite by
    // default.
    fs::remove_all(bundle.parent_path());
    fs::create_directories(bundle / "MacOS");
    fs::create_directories(bundle / "Frameworks" / "shell-webext");
    // The same program is copied, not linked, so only its place on disk differs from the first
    // run.
    fs::copy_file(LOCATE_PROBE, bundle / "MacOS" / "probe");
    fs::copy_file(fs::path(WEBEXT_BUILD_DIR) / "libshell_webext.so",
                  bundle / "Frameworks" / "shell-webext" / "libshell_webext.so");
    auto from_bundle = testsupport::run_process({(bundle / "MacOS" / "probe").string()});
    EXPECT_EQ(from_bundle.exit_status, 0) << from_bundle.out;
    EXPECT_EQ(from_bundle.out, (bundle / "Frameworks" / "shell-webext").string() + "\n");
    fs::remove_all(bundle.parent_path());
}

}  // namespace
