// Which page addresses are the shell's own local pages (the gate's local/remote decision).
#include <gtest/gtest.h>

#include "shell/bridge.hpp"

namespace {

TEST(LocalPage, OnlyTheShellsOwnSchemeAndHost) {
    const struct {
        const char* url;
        bool local;
    } cases[] = {
        {"app://localhost/index.html", true},
        {"app://localhost/", true},
        {"APP://localhost/deep/page?x#y", true},  // schemes are case-insensitive
        {" app://localhost/", true},              // the parser drops leading blanks
        {"a\tpp://localhost/", true},             // and tabs anywhere
        {"app://localhost:1/", false},
        {"app://other/", false},
        {"app:localhost/", false},
        {"application://localhost/", false},
        {"https://localhost:8443/", false},
        {"https://localhost/app://localhost/", false},
        {"about:blank", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(shell::is_local_page(c.url), c.local) << c.url;
}

}  // namespace
