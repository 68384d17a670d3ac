// A window's kept place: its file, its JSON form, and fitting it to the screens of a new run.
#include "window_place.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

namespace shell::detail {
namespace {

// Far beyond any screen, yet small enough that sums of them cannot overflow.
constexpr int coordinate_limit = 1 << 20;

// Both limits are inclusive. The value is compared as long long, before it is narrowed to int. A
// number written as 800.0 is refused, since the JSON library holds it as floating point.
common::result<int> whole_number(const nlohmann::json& place, const char* name, int low, int high) {
    auto field = place.find(name);
    if (field == place.end() || !field->is_number_integer())
        return common::fail(std::string("the kept window place has no whole-number `") + name + "`");
    const auto value = field->get<long long>();
    if (value < low || value > high)
        return common::fail(std::string("the kept window place's `") + name + "` is out of range");
    return static_cast<int>(value);
}

// The shared area: 100x100 frames at (0, 0) and (60, 80) share 40 by 20, so 800. Both sides must
// be positive, as frames apart on both axes would otherwise multiply two negatives into a positive
// area.
long long overlap(const Rectangle& a, const Rectangle& b) {
    const long long width = std::min(a.x + a.width, b.x + b.width) - std::max(a.x, b.x);
    const long long height = std::min(a.y + a.height, b.y + b.height) - std::max(a.y, b.y);
    return width > 0 && height > 0 ? width * height : 0;
}

// Keeps [start, start + length) inside [low, low + room) as far as it fits; where it does not, the start
// (the title bar's edge) stays on the screen.
int fit(int start, int length, int low, int room) { return std::max(low, std::min(start, low + room - length)); }

}  // namespace

// Folder "/s", identifier "demo" and label "main" give "/s/demo/window-main.json".
std::string window_place_file(std::string_view state_folder, std::string_view identifier, std::string_view label) {
    std::string path(state_folder);
    path.append("/").append(identifier).append("/window-").append(label).append(".json");
    return path;
}

common::result<WindowPlace> parse_window_place(std::string_view text) {
    // The false turns exceptions off: broken JSON comes back as a discarded value, tested on the
    // next line.
    const nlohmann::json place = nlohmann::json::parse(text, nullptr, false);
    if (place.is_discarded() || !place.is_object()) return common::fail("the kept window place is not a JSON object");
    WindowPlace parsed;
    auto x = whole_number(place, "x", -coordinate_limit, coordinate_limit);
    auto y = whole_number(place, "y", -coordinate_limit, coordinate_limit);
    auto width = whole_number(place, "width", 1, coordinate_limit);
    auto height = whole_number(place, "height", 1, coordinate_limit);
    // All four fields have been read by now; the first bad one in this order supplies the error.
    for (const auto* field : {&x, &y, &width, &height}) {
        if (!*field) return common::fail(field->error());
    }
    auto maximized = place.find("maximized");
    if (maximized == place.end() || !maximized->is_boolean())
        return common::fail("the kept window place has no true-or-false `maximized`");
    parsed.frame = {*x, *y, *width, *height};
    parsed.maximized = maximized->get<bool>();
    return parsed;
}

// The keys and value types must stay those that parse_window_place looks for, or a place written
// here would be refused on the next run.
std::string format_window_place(const WindowPlace& place) {
    const nlohmann::json json = {{"x", place.frame.x},
                                 {"y", place.frame.y},
                                 {"width", place.frame.width},
                                 {"height", place.frame.height},
                                 {"maximized", place.maximized}};
    return json.dump() + "\n";
}

WindowPlace fit_to_screens(WindowPlace place, std::span<const Rectangle> work_areas) {
    if (work_areas.empty()) return place;
    const Rectangle* screen = &work_areas.front();
    long long best = 0;
    for (const auto& area : work_areas) {
        // Strictly greater, so a tie keeps the earlier screen and no overlap at all keeps the
        // first.
        if (const long long shared = overlap(place.frame, area); shared > best) {
            best = shared;
            screen = &area;
        }
    }
    Rectangle& frame = place.frame;
    // The size is cut before the position is fitted, because fit works with the final length. On a
    // screen 1920 wide at 0, a frame at 1800 that is 800 wide moves to 1120; one 2400 wide is cut
    // to 1920 and moves to 0.
    frame.width = std::min(frame.width, screen->width);
    frame.height = std::min(frame.height, screen->height);
    frame.x = fit(frame.x, frame.width, screen->x, screen->width);
    frame.y = fit(frame.y, frame.height, screen->y, screen->height);
    return place;
}

}  // namespace shell::detail
