/*
 * Routes each page call to whatever answers it and keeps the listeners and resources that
 * documents own. handle() asks the gate first, then looks for a component command, then falls back
 * to the application's handler. Listener and resource ids come from counters that only go up, so
 * removing an entry doesn't free its id for another. Entries carry their document and web view,
 * which is how the two cleanup methods find what a vanished page left behind.
 */
#include "bridge_router.hpp"

#include <exception>
#include <utility>

#include "common/json_depth.hpp"
#include "common/log.hpp"

namespace shell::detail {
namespace {

// Deeper arguments are refused before they are parsed: the value types that follow recurse.
constexpr int max_argument_depth = 128;

}  // namespace

common::result<nlohmann::json> parse_arguments(std::string_view command, std::string_view text) {
    if (text == "{}") return nlohmann::json::object();  // the common case: no arguments
    const std::string prefix = "invalid args for command `" + std::string(command) + "`: ";
    // Exactly 128 levels pass and 129 are refused.
    if (common::json_nesting_depth(text) > max_argument_depth)
        return common::fail(prefix + "nested deeper than " + std::to_string(max_argument_depth) + " levels");
    nlohmann::json value;
    try {
        value = nlohmann::json::parse(text);
    } catch (const nlohmann::json::parse_error& error) {
        // "[json.exception.parse_error.101] parse error at ...": the part after the tag.
        std::string_view reason = error.what();
        if (auto tag_end = reason.find("] "); tag_end != std::string_view::npos) reason.remove_prefix(tag_end + 2);
        return common::fail(prefix + std::string(reason));
    }
    // Valid JSON such as `[1]` or `3` gets this far but is refused, because commands look their
    // arguments up by key.
    if (!value.is_object()) return common::fail(prefix + "expected a JSON object or bytes");
    return value;
}

BridgeRouter::BridgeRouter(BridgeSettings settings) : settings_(std::move(settings)) {
    // The components are copied, so settings_ keeps its own list intact; of two with the same
    // name, the later one wins.
    for (auto& component : settings_.components) components_.insert_or_assign(component.name, component);
}

void BridgeRouter::install_core_components(std::vector<Component>&& core) {
    for (auto& component : core) {
        // An application's own component of the same name replaces a core one.
        components_.try_emplace(component.name, std::move(component));
    }
}

void BridgeRouter::handle(Invocation call, Reply reply, std::optional<common::Error> payload_failure) {
    // Without a gate every call is refused, not let through.
    if (!settings_.gate) {
        reply.reject("Command " + call.command + " not allowed: no access rules are set");
        return;
    }
    if (auto allowed = settings_.gate(call); !allowed) {
        common::log::debug("command {} from {} ({}) in window `{}` refused: {}", call.command, call.origin.page_url,
                           call.origin.page_origin, call.origin.window_label, allowed.error().text);
        reply.reject(allowed.error());
        return;
    }
    // Reported only after the gate has agreed, so a call that isn't allowed hears about that and
    // not about its arguments.
    if (payload_failure) {
        reply.reject(*payload_failure);
        return;
    }
    try {
        constexpr std::string_view prefix = "plugin:";
        if (call.command.starts_with(prefix)) {
            const std::string_view rest = std::string_view(call.command).substr(prefix.size());
            const auto bar = rest.find('|');
            // For `plugin:event|listen`, rest is `event|listen` and bar is 5, giving component
            // `event` and command `listen`. A missing bar, an unknown component or an unknown
            // command falls through to the application's handler.
            if (bar != std::string_view::npos) {
                auto component = components_.find(rest.substr(0, bar));
                if (component != components_.end()) {
                    auto command = component->second.commands.find(rest.substr(bar + 1));
                    if (command != component->second.commands.end()) {
                        // The command may move the reply away and answer later. If it returns with
                        // the reply still here and unsettled, the destructor rejects the call.
                        command->second(call, reply);
                        return;
                    }
                }
            }
        }
        const bool handled = settings_.handler && settings_.handler(call, reply);
        if (!handled && !reply.settled()) {
            common::log::debug("command {} from {} refused: no such command", call.command, call.origin.page_url);
            reply.reject(command_not_found(call.command));
        }
    } catch (const std::exception& error) {
        // A handler that throws still answers its call.
        common::log::warn("command {} failed: {}", call.command, error.what());
        // If the reply was settled or moved away before the throw, settle() finds no sink and this
        // does nothing.
        reply.reject("Command " + call.command + " failed: " + error.what());
    }
}

std::uint64_t BridgeRouter::add_listener(EventListener listener) {
    const std::uint64_t id = next_listener_++;
    listeners_.emplace(id, std::move(listener));
    return id;
}

bool BridgeRouter::remove_listener(std::string_view event, std::uint64_t id) {
    auto it = listeners_.find(id);
    // The id alone isn't enough: when it was registered for a different event, the listener stays
    // and the answer is false.
    if (it == listeners_.end() || it->second.event != event) return false;
    listeners_.erase(it);
    return true;
}

void BridgeRouter::for_each_listener(std::string_view event, const std::string* target,
                                     const std::function<void(std::uint64_t, const EventListener&)>& visit) const {
    // The table is walked in place, so `visit` must not remove the listener it is handed; that
    // would invalidate the iterator this loop advances next.
    for (const auto& [id, listener] : listeners_) {
        if (listener.event != event || (target && listener.webview_label != *target)) continue;
        visit(id, listener);
    }
}

void BridgeRouter::document_gone(std::uint64_t document) {
    // Listeners are keyed by their own id, so finding a document's takes a full scan; resources
    // are keyed by document and go in one erase.
    std::erase_if(listeners_, [document](const auto& entry) { return entry.second.document_id == document; });
    resources_.erase(document);
}

// Takes no document ids: both tables are searched by the web view label saved in each entry, which
// covers every document that view has shown.
void BridgeRouter::web_view_documents_gone(std::string_view webview_label) {
    std::erase_if(listeners_, [&](const auto& entry) { return entry.second.webview_label == webview_label; });
    std::erase_if(resources_, [&](const auto& entry) { return entry.second.webview_label == webview_label; });
}

std::uint64_t BridgeRouter::add_resource(const CallOrigin& owner, std::shared_ptr<Resource> resource) {
    const std::uint64_t id = next_resource_++;
    // A document's first resource creates its table. Closing the last one leaves the table empty
    // until the document goes.
    auto& table = resources_[owner.document_id];
    table.webview_label = owner.webview_label;
    table.held.emplace(id, std::move(resource));
    return id;
}

// The lookup starts from the owner's document, so an id held by another document gives null, just
// like an unknown one.
std::shared_ptr<Resource> BridgeRouter::resource(const CallOrigin& owner, std::uint64_t id) const {
    auto table = resources_.find(owner.document_id);
    if (table == resources_.end()) return nullptr;
    auto it = table->second.held.find(id);
    return it == table->second.held.end() ? nullptr : it->second;
}

bool BridgeRouter::close_resource(const CallOrigin& owner, std::uint64_t id) {
    auto table = resources_.find(owner.document_id);
    return table != resources_.end() && table->second.held.erase(id) > 0;
}

std::optional<WebView> BridgeRouter::find_webview(std::string_view webview_label) const {
    for (auto& view : routed_views()) {
        // routed_views() returns its list by value, so the handle can be moved out of it without
        // disturbing the transport's state.
        if (view.webview_label == webview_label) return std::move(view.webview);
    }
    return std::nullopt;
}

std::optional<Window> BridgeRouter::find_window(std::string_view window_label) const {
    for (auto& view : routed_views()) {
        // A view that is in no window is skipped even when its label matches, so the search can go
        // on to a later one.
        if (view.window_label == window_label && view.window) return std::move(view.window);
    }
    return std::nullopt;
}

std::size_t BridgeRouter::resource_count() const {
    std::size_t count = 0;
    for (const auto& [document, table] : resources_) count += table.held.size();
    return count;
}

}  // namespace shell::detail
