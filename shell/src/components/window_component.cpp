// "window": facts about the calling window, or the one named by an optional "label".
#include <cmath>
#include <set>

#include "core_components_internal.hpp"

namespace shell::detail {
namespace {

// Keeps the label next to the window handle so that the "label" command can answer without asking
// the window.
struct Target {
    std::string label;
    Window window;
};

// An absent "label" argument falls back to the caller's window; one that cannot be read is an
// error and does not fall back.
common::result<Target> target_window(const BridgeRouter& bridge, const Invocation& call) {
    auto named = optional_arg<std::string>(call, "label");
    if (!named) return common::fail(named.error());
    std::string label = named->value_or(call.origin.window_label);
    auto window = bridge.find_window(label);
    if (!window) return common::fail("window " + label + " not found");
    // The label is moved only here, after its last use in the failure text above.
    return Target{std::move(label), std::move(*window)};
}

// Whole numbers go to the page as integers, as the platform's own pixels and factors are.
nlohmann::json number(double value) {
    // 2.0 becomes the integer 2, while 1.25 has a fraction and stays a double. Without the cast
    // the JSON text would read 2.0.
    if (value == std::floor(value)) return static_cast<std::int64_t>(value);
    return value;
}

// Each handler finds its window again at call time, then runs its own copy of read on it. Unlike a
// plain lookup, read may fail too, and that failure is what rejects the call. The bridge is held
// by reference and must outlive the handler.
template <class Read>
CommandHandler fact(const BridgeRouter& bridge, Read read) {
    return [&bridge, read](Invocation& call, Reply& reply) {
        auto target = target_window(bridge, call);
        if (!target) return reply.reject(target.error());
        // Naming the type here lets read return anything that converts to this result.
        common::result<nlohmann::json> value = read(*target);
        if (!value) return reply.reject(value.error());
        reply.resolve(*value);
    };
}

// A handle's answer as JSON, or its failure text.
template <class T>
common::result<nlohmann::json> as_json(common::result<T> value) {
    // Lets the one-line commands below pass on a handle's result, whatever its value type, in the
    // form that fact expects.
    if (!value) return common::fail(value.error());
    return nlohmann::json(std::move(*value));
}

}  // namespace

Component window_component(BridgeRouter& bridge) {
    Component c{"window", {}};
    c.commands["title"] = fact(bridge, [](const Target& t) { return as_json(t.window.title()); });
    c.commands["label"] = fact(bridge, [](const Target& t) -> common::result<nlohmann::json> { return t.label; });
    c.commands["is_visible"] = fact(bridge, [](const Target& t) { return as_json(t.window.is_shown()); });
    c.commands["is_fullscreen"] = fact(bridge, [](const Target& t) { return as_json(t.window.is_fullscreen()); });
    c.commands["is_maximized"] = fact(bridge, [](const Target& t) { return as_json(t.window.is_maximized()); });
    c.commands["is_minimized"] = fact(bridge, [](const Target& t) { return as_json(t.window.is_minimized()); });
    // The content area in physical pixels, like a page's innerWidth times devicePixelRatio.
    c.commands["inner_size"] = fact(bridge, [](const Target& t) -> common::result<nlohmann::json> {
        // Size and scale are separate questions to the window, and either can fail; no partial
        // size is sent.
        auto size = t.window.size();
        if (!size) return common::fail(size.error());
        auto scale = t.window.scale_factor();
        if (!scale) return common::fail(scale.error());
        // A fractional scale can give a fractional pixel count, so the product is rounded first:
        // 1001 at 1.5 is 1501.5, sent as 1502. Rounding also means number always takes its integer
        // branch here.
        return nlohmann::json{{"width", number(std::round(size->width * *scale))},
                              {"height", number(std::round(size->height * *scale))}};
    });
    c.commands["scale_factor"] = fact(bridge, [](const Target& t) -> common::result<nlohmann::json> {
        auto scale = t.window.scale_factor();
        if (!scale) return common::fail(scale.error());
        // Fractional factors such as 1.5 reach the page as they are; only whole ones become
        // integers.
        return number(*scale);
    });
    c.commands["get_all"] = [&bridge](Invocation&, Reply& reply) {
        nlohmann::json labels = nlohmann::json::array();
        std::set<std::string> seen;
        for (const auto& view : bridge.routed_views()) {
            // The set only filters repeats; the array keeps the order in which the views come,
            // which the sorted set would lose.
            if (seen.insert(view.window_label).second) labels.push_back(view.window_label);
        }
        reply.resolve(labels);
    };
    return c;
}

}  // namespace shell::detail
