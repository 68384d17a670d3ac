// What counts as running from a bundle: the one rule every caller (notifications, desktop integration,
// the updater, the restart) goes by.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/bundle.hpp"

namespace {

TEST(BundleRule, AnExecutableDirectlyInNameDotAppContentsMacOs) {
    const struct {
        const char* executable;
        const char* bundle;  // "" for none
    } cases[] = {
        {"/Applications/Korvo.app/Contents/MacOS/korvo", "/Applications/Korvo.app"},
        {"/x/Other Name.app/Contents/MacOS/k", "/x/Other Name.app"},
        {"/K.app/Contents/MacOS/k", "/K.app"},
        {"/opt/korvo/bin/korvo", ""},
        {"/x/Korvo/Contents/MacOS/korvo", ""},      // no ".app"
        {"/x/Korvo.APP/Contents/MacOS/korvo", ""},  // the suffix is exact
        {"/x/.app/Contents/MacOS/korvo", ""},       // no name before ".app"
        {"/.app/Contents/MacOS/korvo", ""},
        {"/Contents/MacOS/korvo", ""},
        {"/x/Korvo.app/Contents/MacOS/sub/korvo", ""},  // not directly in MacOS
        {"/x/Contents/MacOSX/Korvo.app/korvo", ""},
        {"/x/Korvo.app/Contents/MacOS/../MacOS/korvo", ""},
        {"/x/Korvo.app/Contents/MacOS/", ""},      // no executable
        {"x/Korvo.app/Contents/MacOS/korvo", ""},  // relative
    };
    for (const auto& c : cases) {
        const auto bundle = platform::bundle_of_executable(c.executable);
        if (*c.bundle) {
            ASSERT_TRUE(bundle) << c.executable;
            EXPECT_EQ(bundle->path, c.bundle) << c.executable;
        } else {
            EXPECT_FALSE(bundle) << c.executable;
        }
        // The restart goes by the same rule: outside a bundle it starts the same executable again.
        if (!*c.bundle) {
            EXPECT_EQ(platform::launch_executable(c.executable), c.executable) << c.executable;
        }
    }
}

}  // namespace
