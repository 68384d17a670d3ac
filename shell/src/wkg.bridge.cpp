#include "wkg.bridge.hpp"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <utility>

#include "bridge_protocol.hpp"
#include "components/core_components_internal.hpp"
#include "gtk.internal.hpp"
#include "common/log.hpp"
#include "platform/glib.main_context.hpp"
#include "platform/process.hpp"

namespace shell::detail {
namespace {

using namespace bridge_protocol;

std::string bytes_of(GVariant* array) {
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_variant_get_fixed_array(array, &size, 1));
    return std::string(data ? data : "", size);
}

GVariant* byte_array(std::string_view bytes) {
    return g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, bytes.empty() ? "" : bytes.data(), bytes.size(), 1);
}

// (b ok, ay json), built without a format string: this runs for every reply.
GVariant* reply_body(bool ok, std::string_view json) {
    GVariant* children[] = {g_variant_new_boolean(ok), byte_array(json)};
    return g_variant_new_tuple(children, 2);
}

std::string to_json_text(const nlohmann::ordered_json& value) {
    // Strings from the page may hold bytes that are not UTF-8; they go back replaced, not refused.
    return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

// Answers the web process's message on the main thread: at once when settled there, else handed over.
// Called at most once (Reply sees to that).
Reply::Sink reply_sink(WebKitUserMessage* message) {
    auto held = std::shared_ptr<WebKitUserMessage>(WEBKIT_USER_MESSAGE(g_object_ref(message)),
                                                   [](WebKitUserMessage* m) { g_object_unref(m); });
    return [held](bool ok, const nlohmann::ordered_json& value) {
        if (g_main_context_is_owner(g_main_context_default())) {
            webkit_user_message_send_reply(held.get(),
                                           webkit_user_message_new(reply_message, reply_body(ok, to_json_text(value))));
            return;
        }
        // Queued, never g_main_context_invoke: that would send from this thread whenever the main
        // thread happens not to hold the context.
        platform::post_to_main_context(nullptr, [held, ok, json = to_json_text(value)] {
            webkit_user_message_send_reply(held.get(), webkit_user_message_new(reply_message, reply_body(ok, json)));
        });
    };
}

// The answers to one batch of calls. Those settled while the batch is being handled go back in the
// batch's own reply, (b answered, b ok, ay json) per call in order; any settled later (asynchronous
// commands) go to the page on their own, by the token the web process gave the call.
class BatchAnswers {
  public:
    BatchAnswers(WebKitUserMessage* message, WebKitWebView* view, std::size_t count)
        : tokens(count),
          documents(count),
          message_(WEBKIT_USER_MESSAGE(g_object_ref(message))),
          context_(WEBKIT_WEB_CONTEXT(g_object_ref(webkit_web_view_get_context(view)))),
          answers_(count) {}
    ~BatchAnswers() {
        g_object_unref(context_);
        g_object_unref(message_);
    }
    BatchAnswers(const BatchAnswers&) = delete;
    BatchAnswers& operator=(const BatchAnswers&) = delete;

    std::vector<std::uint64_t> tokens;
    std::vector<std::uint64_t> documents;  // the document that made each call

    // Main thread only. A late answer goes to every web process of the context: the one that asked
    // need no longer be its web view's (a navigation may have swapped it, the asking page may wait in
    // the back-forward cache), and only the asking process holds a call of that token and document.
    void answer(std::size_t index, bool ok, std::string json) {
        if (!sent_) {
            answers_[index] = Answer{true, ok, std::move(json)};
            return;
        }
        GVariant* fields[] = {g_variant_new_uint64(tokens[index]), g_variant_new_uint64(documents[index]),
                              g_variant_new_boolean(ok), byte_array(json)};
        webkit_web_context_send_message_to_all_extensions(
            context_, webkit_user_message_new(late_reply_message, g_variant_new_tuple(fields, 4)));
    }

    void send() {
        sent_ = true;
        GVariantBuilder builder;
        g_variant_builder_init(&builder, G_VARIANT_TYPE(batch_reply_type));
        for (Answer& a : answers_) {
            GVariant* fields[] = {g_variant_new_boolean(a.answered), g_variant_new_boolean(a.ok), byte_array(a.json)};
            g_variant_builder_add_value(&builder, g_variant_new_tuple(fields, 3));
        }
        answers_.clear();
        webkit_user_message_send_reply(message_,
                                       webkit_user_message_new(reply_message, g_variant_builder_end(&builder)));
    }

  private:
    struct Answer {
        bool answered = false;
        bool ok = false;
        std::string json;
    };
    WebKitUserMessage* message_;
    WebKitWebContext* context_;
    std::vector<Answer> answers_;
    bool sent_ = false;
};

// Answers one call of a batch, on the main thread: at once when settled there, else handed over.
Reply::Sink batch_sink(std::shared_ptr<BatchAnswers> batch, std::size_t index) {
    return [batch = std::move(batch), index](bool ok, const nlohmann::ordered_json& value) {
        if (g_main_context_is_owner(g_main_context_default())) {
            batch->answer(index, ok, to_json_text(value));
            return;
        }
        platform::post_to_main_context(nullptr, [batch, index, ok, json = to_json_text(value)]() mutable {
            batch->answer(index, ok, std::move(json));
        });
    };
}

}  // namespace

GtkBridge::GtkBridge(BridgeSettings settings) : BridgeRouter(std::move(settings)) {
    install_core_components(core_components(*this));
}

GtkBridge::~GtkBridge() {
    for (auto& entry : views_) {
        if (entry.message_handler) g_signal_handler_disconnect(entry.view, entry.message_handler);
        if (entry.crash_handler) g_signal_handler_disconnect(entry.view, entry.crash_handler);
    }
}

common::result<std::string> GtkBridge::locate_extension_directory() {
    namespace fs = std::filesystem;
    std::vector<fs::path> candidates;
    if (auto exe = platform::executable_path())
        candidates.push_back(exe->parent_path().parent_path() / "Frameworks" / "shell-webext");
#ifdef SHELL_WEBEXT_BUILD_DIR
    candidates.emplace_back(SHELL_WEBEXT_BUILD_DIR);
#endif
    std::error_code error;
    for (const auto& dir : candidates) {
        if (fs::exists(dir / "libshell_webext.so", error)) return dir.string();
    }
    return common::fail("the command bridge's web extension (libshell_webext.so) was not found");
}

void GtkBridge::configure(WebKitWebContext* context, std::string directory) {
    struct Setup {
        std::string directory;
        std::string global_name;
    };
    auto* setup = new Setup{std::move(directory), settings().global_name};
    // The engine asks for this before each new web process starts.
    g_signal_connect_data(
        context, "initialize-web-extensions", G_CALLBACK(+[](WebKitWebContext* ctx, gpointer data) {
            auto* s = static_cast<Setup*>(data);
            webkit_web_context_set_web_extensions_directory(ctx, s->directory.c_str());
            webkit_web_context_set_web_extensions_initialization_user_data(
                ctx, g_variant_new_string(s->global_name.c_str()));
        }),
        setup, [](gpointer data, GClosure*) { delete static_cast<Setup*>(data); }, GConnectFlags(0));
}

void GtkBridge::attach(WebKitWebView* view, std::string window_label, std::string webview_label) {
    BridgeView entry{view, std::move(window_label), std::move(webview_label), 0};
    entry.message_handler = g_signal_connect(view, "user-message-received", G_CALLBACK(on_user_message), this);
    // A web process that ended took its documents along without a word: what they held goes too.
    entry.crash_handler =
        g_signal_connect(view, "web-process-terminated",
                         G_CALLBACK(+[](WebKitWebView* view, WebKitWebProcessTerminationReason, gpointer self) {
                             static_cast<GtkBridge*>(self)->forget_view_documents(view);
                         }),
                         this);
    views_.push_back(std::move(entry));
}

void GtkBridge::detach(WebKitWebView* view) {
    auto it = std::find_if(views_.begin(), views_.end(), [view](const BridgeView& v) { return v.view == view; });
    if (it == views_.end()) return;
    if (it->message_handler) g_signal_handler_disconnect(view, it->message_handler);
    if (it->crash_handler) g_signal_handler_disconnect(view, it->crash_handler);
    forget_view_documents(view);
    views_.erase(it);
}

void GtkBridge::forget_view_documents(WebKitWebView* view) {
    auto it = std::find_if(views_.begin(), views_.end(), [view](const BridgeView& v) { return v.view == view; });
    if (it == views_.end()) return;
    web_view_documents_gone(it->webview_label);
}

std::vector<RoutedView> GtkBridge::routed_views() const {
    std::vector<RoutedView> routed;
    routed.reserve(views_.size());
    for (const auto& entry : views_) {
        routed.push_back({entry.window_label, entry.webview_label,
                          web_view_handle(entry.view, entry.window_label, entry.webview_label),
                          window_handle(entry.view, entry.window_label, entry.webview_label)});
    }
    return routed;
}

const BridgeView* GtkBridge::find_view(std::string_view webview_label) const {
    auto it = std::find_if(views_.begin(), views_.end(),
                           [webview_label](const BridgeView& v) { return v.webview_label == webview_label; });
    return it == views_.end() ? nullptr : &*it;
}

gboolean GtkBridge::on_user_message(WebKitWebView* view, WebKitUserMessage* message, gpointer self) {
    const char* name = webkit_user_message_get_name(message);
    if (g_strcmp0(name, invoke_message) == 0) {
        static_cast<GtkBridge*>(self)->receive(view, message);
        return TRUE;
    }
    if (g_strcmp0(name, batch_message) == 0) {
        static_cast<GtkBridge*>(self)->receive_batch(view, message);
        return TRUE;
    }
    if (g_strcmp0(name, gone_message) == 0) {
        GVariant* params = webkit_user_message_get_parameters(message);
        if (params && g_variant_is_of_type(params, G_VARIANT_TYPE(gone_type))) {
            guint64 document = 0;
            g_variant_get(params, "(t)", &document);
            static_cast<GtkBridge*>(self)->document_gone(document);
        }
        return TRUE;
    }
    return FALSE;
}

void GtkBridge::receive(WebKitWebView* view, WebKitUserMessage* message) {
    GVariant* params = webkit_user_message_get_parameters(message);
    if (!params || !g_variant_is_of_type(params, G_VARIANT_TYPE(invoke_type))) {
        Reply(std::string(), reply_sink(message)).reject("malformed call");
        return;
    }
    run_call(view, params, reply_sink(message));
}

void GtkBridge::receive_batch(WebKitWebView* view, WebKitUserMessage* message) {
    GVariant* params = webkit_user_message_get_parameters(message);
    if (!params || !g_variant_is_of_type(params, G_VARIANT_TYPE(batch_type))) {
        // Nothing in it can be answered call by call; the web process fails the whole batch.
        webkit_user_message_send_reply(message,
                                       webkit_user_message_new(reply_message, g_variant_new_tuple(nullptr, 0)));
        return;
    }
    const gsize count = g_variant_n_children(params);
    auto batch = std::make_shared<BatchAnswers>(message, view, count);
    for (gsize i = 0; i < count; ++i) {
        GVariant* fields = g_variant_get_child_value(params, i);
        GVariant* token = g_variant_get_child_value(fields, 6);
        GVariant* document = g_variant_get_child_value(fields, 3);
        batch->tokens[i] = g_variant_get_uint64(token);
        batch->documents[i] = g_variant_get_uint64(document);
        g_variant_unref(document);
        g_variant_unref(token);
        run_call(view, fields, batch_sink(batch, i));
        g_variant_unref(fields);
    }
    batch->send();
}

void GtkBridge::run_call(WebKitWebView* view, GVariant* params, Reply::Sink sink) {
    // (ay uri, ay origin, ay command, t document, b bytes?, ay payload), read child by child: this runs
    // for every call.
    GVariant* uri = g_variant_get_child_value(params, 0);
    GVariant* page_origin = g_variant_get_child_value(params, 1);
    GVariant* command = g_variant_get_child_value(params, 2);
    GVariant* document_value = g_variant_get_child_value(params, 3);
    GVariant* is_bytes_value = g_variant_get_child_value(params, 4);
    GVariant* payload = g_variant_get_child_value(params, 5);
    const guint64 document = g_variant_get_uint64(document_value);
    const bool is_bytes = g_variant_get_boolean(is_bytes_value);
    g_variant_unref(document_value);
    g_variant_unref(is_bytes_value);

    Invocation call;
    call.command = bytes_of(command);
    call.origin.page_url = bytes_of(uri);
    call.origin.page_origin = bytes_of(page_origin);
    call.origin.document_id = document;
    // The labels come from the web view the message arrived on, never from the page.
    auto entry = std::find_if(views_.begin(), views_.end(), [view](const BridgeView& v) { return v.view == view; });
    if (entry != views_.end()) {
        call.origin.window_label = entry->window_label;
        call.origin.webview_label = entry->webview_label;
    }
    std::optional<common::Error> payload_failure;
    if (is_bytes) {
        const std::string raw = bytes_of(payload);
        call.payload = std::vector<std::uint8_t>(raw.begin(), raw.end());
    } else {
        auto parsed = parse_arguments(call.command, bytes_of(payload));
        if (parsed)
            call.payload = std::move(*parsed);
        else {
            call.payload = nlohmann::json::object();
            payload_failure = std::move(parsed).error();
        }
    }
    g_variant_unref(uri);
    g_variant_unref(page_origin);
    g_variant_unref(command);
    g_variant_unref(payload);

    Reply reply(call.command, std::move(sink));
    handle(std::move(call), std::move(reply), std::move(payload_failure));
}

void GtkBridge::emit(std::string_view event, const nlohmann::json& payload, const std::string* target) {
    for_each_listener(event, target, [&](std::uint64_t id, const EventListener& listener) {
        const BridgeView* entry = find_view(listener.webview_label);
        if (!entry) return;
        const std::string body = to_json_text({{"event", listener.event}, {"id", id}, {"payload", payload}});
        GVariant* params = g_variant_new("(tt@ay)", listener.document_id, listener.callback, byte_array(body));
        webkit_web_view_send_message_to_page(entry->view, webkit_user_message_new(event_message, params), nullptr,
                                             nullptr, nullptr);
    });
}

}  // namespace shell::detail
