// A window's kept place: what is read back, what is refused as damaged, and how it is fitted to the
// screens of the next run.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "window_place.hpp"

namespace shell::detail {
namespace {

// Gtest's own templates would not find this operator, as it sits in the unnamed namespace and not
// beside `Rectangle`; the checks below therefore write the comparison out inside EXPECT_TRUE.
bool operator==(const Rectangle& a, const Rectangle& b) {
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

TEST(WindowPlace, WrittenPlacesReadBackAndDamagedOnesAreRefusedWithTheReason) {
    // The negative `x` has to survive the round trip, since a window may start left of the origin.
    // With `maximized` true, a reader that dropped the flag and left it false would be noticed.
    const WindowPlace kept{{-40, 120, 1100, 700}, true};
    auto read = parse_window_place(format_window_place(kept));
    ASSERT_TRUE(read) << read.error().text;
    EXPECT_TRUE(read->frame == kept.frame);
    EXPECT_TRUE(read->maximized);

    struct Damaged {
        const char* text;
        const char* reason;
    };
    // Each row breaks one thing, and the reason has to name the field at fault. Positions may be
    // negative but sizes must be above zero, so width 0 and height -5 are refused. 99999999999 is
    // a whole number, yet beyond a 32-bit int's 2147483647, so it counts as out of range and not
    // as a missing number.
    const Damaged damaged[] = {
        {"", "the kept window place is not a JSON object"},
        {"{\"x\":1,\"y\":2,\"width\":3", "the kept window place is not a JSON object"},
        {"[1,2,3,4]", "the kept window place is not a JSON object"},
        {R"({"y":2,"width":300,"height":200,"maximized":false})", "the kept window place has no whole-number `x`"},
        {R"({"x":1.5,"y":2,"width":300,"height":200,"maximized":false})",
         "the kept window place has no whole-number `x`"},
        {R"({"x":"1","y":2,"width":300,"height":200,"maximized":false})",
         "the kept window place has no whole-number `x`"},
        {R"({"x":1,"y":2,"width":0,"height":200,"maximized":false})",
         "the kept window place's `width` is out of range"},
        {R"({"x":1,"y":2,"width":300,"height":-5,"maximized":false})",
         "the kept window place's `height` is out of range"},
        {R"({"x":99999999999,"y":2,"width":300,"height":200,"maximized":false})",
         "the kept window place's `x` is out of range"},
        {R"({"x":1,"y":2,"width":300,"height":200})", "the kept window place has no true-or-false `maximized`"},
        {R"({"x":1,"y":2,"width":300,"height":200,"maximized":1})",
         "the kept window place has no true-or-false `maximized`"},
    };
    for (const auto& entry : damaged) {
        auto parsed = parse_window_place(entry.text);
        // Fatal on purpose: a place that parsed has no error for the next line to read.
        ASSERT_FALSE(parsed) << entry.text;
        EXPECT_EQ(parsed.error().text, entry.reason) << entry.text;
    }
}

TEST(WindowPlace, FitsOntoTheScreensThereAreNow) {
    const std::vector<Rectangle> one{{0, 0, 1920, 1080}};
    // Two screens side by side, the right one smaller and lower, with a panel on the left one.
    const std::vector<Rectangle> two{{0, 32, 1920, 1048}, {1920, 200, 1280, 800}};
    struct Case {
        const char* what;
        std::vector<Rectangle> screens;
        Rectangle kept;
        Rectangle fitted;
    };
    // A frame goes to the screen holding most of it, is cut to that screen's size and then moved
    // the least distance that brings it inside. Far off: x becomes 1920 - 1100 = 820 and y 1080 -
    // 700 = 380. Straddling: 420 x 600 of the frame lies on the first screen and 380 x 500 on the
    // second, so the first wins and x becomes 1920 - 800 = 1120.
    const Case cases[] = {
        {"on screen: unchanged", one, {150, 120, 1100, 700}, {150, 120, 1100, 700}},
        {"no screens known: unchanged", {}, {5000, 4000, 1100, 700}, {5000, 4000, 1100, 700}},
        {"far off every screen: onto the first", one, {5000, 4000, 1100, 700}, {820, 380, 1100, 700}},
        {"off the top left: pulled in", one, {-300, -50, 1100, 700}, {0, 0, 1100, 700}},
        {"larger than the screen: shrunk to it", one, {10, 10, 2500, 1500}, {0, 0, 1920, 1080}},
        {"under the panel: below it", two, {100, 0, 800, 600}, {100, 32, 800, 600}},
        {"mostly on the second screen: stays there", two, {2000, 300, 1000, 600}, {2000, 300, 1000, 600}},
        {"the second screen was larger: fitted to it", two, {2100, 250, 1600, 1000}, {1920, 200, 1280, 800}},
        {"straddling, mostly on the first: onto the first", two, {1500, 100, 800, 600}, {1120, 100, 800, 600}},
    };
    for (const auto& entry : cases) {
        // The flag goes in true for every row and must come back true, however the frame was moved
        // or shrunk.
        const WindowPlace fitted = fit_to_screens({entry.kept, true}, entry.screens);
        EXPECT_TRUE(fitted.frame == entry.fitted) << entry.what << ": " << fitted.frame.x << "," << fitted.frame.y
                                                  << " " << fitted.frame.width << "x" << fitted.frame.height;
        EXPECT_TRUE(fitted.maximized) << entry.what;
    }
}

TEST(WindowPlace, IsKeptInTheApplicationsStateFolderPerWindow) {
    // The identifier names the folder and the window label the file, so applications and windows
    // do not overwrite each other's places. `run_application` uses the same function to find the
    // file it deletes before a run.
    EXPECT_EQ(window_place_file("/home/u/.local/state", "com.example.app", "main"),
              "/home/u/.local/state/com.example.app/window-main.json");
}

}  // namespace
}  // namespace shell::detail
