// The window rules, whatever the backend: what a window entry must hold, and the builder.
#include "app_core.hpp"

namespace shell {

// The weak pointer means that a Window handle does not keep the window's core alive.
Window::Window(std::weak_ptr<detail::WindowCore> state, std::string label)
    : state_(std::move(state)), label_(std::move(label)) {}

WindowBuilder::WindowBuilder(std::shared_ptr<detail::AppCore> app, WindowConfig config)
    : app_(std::move(app)), config_(std::move(config)) {}

// The checks run in order and the first failure is returned, so a builder comes from here only
// with a configuration that passed them all. The label is checked first because the later messages
// quote it.
common::result<WindowBuilder> WindowBuilder::from_config(const App& app, WindowConfig config) {
    if (config.label.empty()) return common::fail("a window needs a label");
    if (auto supported = refuse_unsupported_settings(config); !supported) return common::fail(supported.error());
    auto positive = [](const Size& size) { return size.width > 0 && size.height > 0; };
    if (!positive(config.size)) return common::fail("window `" + config.label + "`: the size must be positive");
    // Needs both limits to be set. Equal limits pass, and one axis is enough to fail: a minimum of
    // 800x600 with a maximum of 1024x500 is refused for its height.
    if (config.min_size && config.max_size &&
        (config.min_size->width > config.max_size->width || config.min_size->height > config.max_size->height)) {
        return common::fail("window `" + config.label + "`: the minimum size exceeds the maximum size");
    }
    // Decided by length: 7 characters for # and six digits, 9 with the two for alpha.
    if (config.background_color && config.background_color->size() != 7 && config.background_color->size() != 9) {
        return common::fail("window `" + config.label + "`: the background colour must be #rrggbb or #rrggbbaa");
    }
    return WindowBuilder(app.state_, std::move(config));
}

// Like the setters below, this only records the choice and returns the builder for chaining;
// build() hands it all to the application core.
WindowBuilder& WindowBuilder::visible(bool visible) {
    config_.visible = visible;
    return *this;
}

WindowBuilder& WindowBuilder::drag_drop_enabled(bool enabled) {
    config_.drag_drop_enabled = enabled;
    return *this;
}

WindowBuilder& WindowBuilder::initialization_script(InitializationScript script) {
    // Scripts add up in the order of the calls, whereas a second navigation or new-window handler
    // replaces the first.
    scripts_.push_back(std::move(script));
    return *this;
}

WindowBuilder& WindowBuilder::on_navigation(NavigationHandler handler) {
    navigation_ = std::move(handler);
    return *this;
}

WindowBuilder& WindowBuilder::on_new_window(NewWindowHandler handler) {
    new_window_ = std::move(handler);
    return *this;
}

WindowBuilder& WindowBuilder::failure_page(std::string asset_key) {
    failure_page_ = std::move(asset_key);
    return *this;
}

WindowBuilder& WindowBuilder::remember_place() {
    remember_place_ = true;
    return *this;
}

common::result<Window> WindowBuilder::build() { return app_->create_window(*this); }

}  // namespace shell
