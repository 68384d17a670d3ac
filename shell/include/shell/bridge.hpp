#pragma once
// The command bridge between pages and native code: what a page call looks like on the native side,
// how it is answered, and the two hooks an application plugs in (the access gate and the handler for
// commands that no component owns).
//
// Page side: every frame of every page the shell serves gets a frozen global (its name is
// `BridgeSettings::global_name`) with `invoke(command, args)`, which returns a Promise settled by
// exactly one reply. `args` is a JSON object (or omitted: an empty object), or an ArrayBuffer / typed
// array, which arrives as the bytes payload. The address and origin in `CallOrigin` are the calling
// document's own, read from the document itself where the page cannot reach; the page has no way to
// supply them. A document whose frame has moved on to another page can no longer call: its promise
// is rejected with "Command {} was called from a document that is no longer shown".
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/error.hpp"
#include "common/expected.hpp"

namespace shell {

// Who made a call. Filled in by the shell from the engine, never from the page's message.
struct CallOrigin {
    std::string page_url;       // the calling document's address (a sub-frame's own address)
    std::string window_label;   // the window whose web view received the call
    std::string webview_label;  // the web view that received the call
    // The calling document (one frame's one page load), unique in the process; events reach it by this.
    std::uint64_t document_id = 0;
    // The calling document's origin as the engine holds it: "null" when it is opaque (a sandboxed
    // frame without allow-same-origin, a page served with a CSP sandbox), whatever its address says.
    std::string page_origin;
};

// JSON arguments (always an object) or raw bytes from an ArrayBuffer / typed array.
using Payload = std::variant<nlohmann::json, std::vector<std::uint8_t>>;

struct Invocation {
    std::string command;
    Payload payload;
    CallOrigin origin;
};

// True when `url` is one of the shell's own local pages: the shell's own scheme (local_scheme in
// app.hpp) and host "localhost". The gate uses it to tell local from remote callers.
bool is_local_page(std::string_view url);
// The origin the engine gives the shell's own local pages: "<local scheme>://localhost".
std::string local_page_origin();

// The answer to one call. Move-only; settles the page's promise exactly once: the first resolve or
// reject wins, later ones are ignored. May be settled from any thread (the answer is handed to the
// main thread). Destroying an unsettled Reply rejects the call with
// "Command {} ended without a reply" (the command name in place of {}), so every promise settles.
class Reply {
  public:
    // Receives the outcome once: ok=true fulfils the promise with `value`, ok=false rejects it.
    // Must be callable from any thread.
    // Answers keep the order of their object keys (an ordered JSON value), as the page will see them.
    using Sink = std::function<void(bool ok, nlohmann::ordered_json value)>;

    Reply() = default;  // an already-settled reply: settling it does nothing
    Reply(std::string command, Sink sink);
    Reply(Reply&&) noexcept;
    Reply& operator=(Reply&&) noexcept;
    Reply(const Reply&) = delete;
    Reply& operator=(const Reply&) = delete;
    ~Reply();

    void resolve(nlohmann::ordered_json value);
    void reject(nlohmann::ordered_json value);
    // Rejects with the failure's text; its cause, when it has one, goes to the log under the command's name.
    void reject(const common::Error& failure);
    bool settled() const { return !sink_; }
    const std::string& command() const { return command_; }

  private:
    void settle(bool ok, nlohmann::ordered_json value);
    std::string command_;
    Sink sink_;
};

// Text a page gets when a call passed the gate but nothing handled it; {} is the command name.
std::string command_not_found(std::string_view command);  // "Command {} not found"

// The application's handler for commands no component owns. Returns true when it took the call: it
// then settles `reply` now, or moves it away and settles it later. Returning false leaves the reply
// to the shell, which rejects with command_not_found().
using InvokeHandler = std::function<bool(Invocation& call, Reply& reply)>;

// Decides whether a call may run at all. A failure's text is the page's rejection value; the command
// does not run. Called on the main thread for every call.
using AccessGate = std::function<common::result<void>(const Invocation& call)>;

// One command of a component: settles `reply` now or moves it away and settles it later.
using CommandHandler = std::function<void(Invocation& call, Reply& reply)>;

// A named group of commands. Its commands are called from the page as "plugin:<name>|<command>".
struct Component {
    std::string name;
    std::map<std::string, CommandHandler, std::less<>> commands;
};

// "plugin:<component>|<command>"
std::string component_command_name(std::string_view component, std::string_view command);

// What an application gives the shell's bridge.
struct BridgeSettings {
    // Name of the page global that carries invoke(); it is created frozen and non-writable.
    std::string global_name = "__SHELL_IPC__";
    // No gate: every call is refused, so an application must say who may call what.
    AccessGate gate;
    InvokeHandler handler;
    // Extra components beside the shell's core ones (see core_components.hpp).
    std::vector<Component> components;
};

class Extension;  // shell/extension.hpp

// The bridge with the shell's core components, ready for Builder::extension().
std::shared_ptr<Extension> bridge_extension(BridgeSettings settings);

}  // namespace shell
