// Web-process half of the command bridge. In every frame's main script world it installs a frozen
// global whose invoke() hands the call to native code bound to that one document. The native side
// adds the frame's own address as the engine knows it and sends the call to the UI process as a
// user message; the reply settles the page's promise. Nothing the page sends names its origin.
#include <webkit2/webkit-web-extension.h>

#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <unordered_map>

namespace {

constexpr const char* invoke_message = "shell-bridge:invoke";
constexpr const char* event_message = "shell-bridge:event";

// Runs once per document, before any page script. `post` is the native entry bound to this
// document; the returned function delivers events to callbacks the page registered.
constexpr const char* bootstrap_script = R"JS((function (post, name) {
  'use strict';
  const P = Promise, stringify = JSON.stringify, isView = ArrayBuffer.isView, AB = ArrayBuffer, U8 = Uint8Array;
  const Str = String, freeze = Object.freeze, define = Object.defineProperty, create = Object.create;
  // A name that native text conversion would mangle (a NUL inside, a lone surrogate) travels as UTF-8
  // bytes instead, whole (the surrogate as U+FFFD).
  const encode = TextEncoder.prototype.encode.bind(new TextEncoder());
  const wellFormed = String.prototype.isWellFormed, indexOf = String.prototype.indexOf, apply = Reflect.apply;
  const plain = s => wellFormed !== undefined && apply(wellFormed, s, []) && apply(indexOf, s, ['\0']) < 0;
  const callbacks = create(null);
  let next = 1;
  function invoke(command, args) {
    return new P(function (resolve, reject) {
      let json = '', bytes = null;
      try {
        if (args instanceof AB) bytes = new U8(args);
        else if (isView(args)) bytes = new U8(args.buffer, args.byteOffset, args.byteLength);
        else json = stringify(args === undefined || args === null ? {} : args);
      } catch (e) {
        reject('Command ' + Str(command) + ' arguments could not be sent: ' + Str(e && e.message || e));
        return;
      }
      const name = Str(command);
      post(plain(name) ? name : encode(name), json === undefined ? '' : json, bytes || 0, resolve, reject);
    });
  }
  function registerCallback(fn) {
    if (typeof fn !== 'function') throw new TypeError('registerCallback expects a function');
    const id = next++;
    callbacks[id] = fn;
    return id;
  }
  function unregisterCallback(id) { delete callbacks[id]; }
  define(window, name, {
    value: freeze({ invoke: invoke, registerCallback: registerCallback, unregisterCallback: unregisterCallback }),
    writable: false, configurable: false, enumerable: false
  });
  return function deliver(id, payload) {
    const fn = callbacks[id];
    if (typeof fn === 'function') fn(payload);
  };
}))JS";

std::string global_name = "__SHELL_IPC__";
// The live frames and the document each shows now. A document's entry point refuses calls once its
// frame has moved on (or is gone), so a function kept from an earlier document cannot borrow a later
// document's address. Entries leave when their frame object is finalised.
struct FrameState {
    WebKitFrame* frame;
    WebKitWebPage* page;
    std::uint64_t document;
};
std::unordered_map<std::uint64_t, FrameState> frames;
// Event delivery functions of live documents.
std::unordered_map<std::uint64_t, JSCValue*> deliver_of_document;
std::uint64_t document_counter = 0;

std::uint64_t new_document_id() {
    // Unique across the web processes of one UI process: the pid in the high half.
    return (static_cast<std::uint64_t>(getpid()) << 32) | ++document_counter;
}

struct Document {
    std::uint64_t id = 0;
    std::uint64_t frame_id = 0;
};

void document_free(gpointer data) {
    auto* document = static_cast<Document*>(data);
    auto it = deliver_of_document.find(document->id);
    if (it != deliver_of_document.end()) {
        g_object_unref(it->second);
        deliver_of_document.erase(it);
    }
    delete document;
}

struct PendingCall {
    JSCValue* resolve;
    JSCValue* reject;
    std::string command;
};

void settle(PendingCall* call, bool ok, JSCValue* value) {
    JSCValue* result = jsc_value_function_call(ok ? call->resolve : call->reject, JSC_TYPE_VALUE, value, G_TYPE_NONE);
    if (result) g_object_unref(result);
}

void reject_with_text(PendingCall* call, const std::string& text) {
    JSCValue* value = jsc_value_new_string(jsc_value_get_context(call->reject), text.c_str());
    settle(call, false, value);
    g_object_unref(value);
}

void pending_free(PendingCall* call) {
    g_object_unref(call->resolve);
    g_object_unref(call->reject);
    delete call;
}

void on_reply(GObject* source, GAsyncResult* result, gpointer data) {
    auto* call = static_cast<PendingCall*>(data);
    GError* error = nullptr;
    WebKitUserMessage* reply = webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(source), result, &error);
    if (!reply) {
        reject_with_text(call, "Command " + call->command + " got no reply: " + (error ? error->message : "unknown failure"));
        if (error) g_error_free(error);
        pending_free(call);
        return;
    }
    // (b ok, ay json)
    GVariant* params = webkit_user_message_get_parameters(reply);
    gboolean ok = FALSE;
    GVariant* body = nullptr;
    if (params && g_variant_is_of_type(params, G_VARIANT_TYPE("(bay)"))) g_variant_get(params, "(b@ay)", &ok, &body);
    if (!body) {
        reject_with_text(call, "Command " + call->command + " got a malformed reply");
    } else {
        gsize size = 0;
        const auto* bytes = static_cast<const char*>(g_variant_get_fixed_array(body, &size, 1));
        std::string json(bytes ? bytes : "", size);
        JSCContext* context = jsc_value_get_context(call->resolve);
        JSCValue* value = jsc_value_new_from_json(context, json.c_str());
        if (!value || jsc_context_get_exception(context)) {
            jsc_context_clear_exception(context);
            reject_with_text(call, "Command " + call->command + " got a malformed reply");
        } else {
            settle(call, ok, value);
        }
        if (value) g_object_unref(value);
        g_variant_unref(body);
    }
    g_object_unref(reply);
    pending_free(call);
}

GVariant* byte_array_variant(const void* data, gsize size) {
    return g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, size ? data : "", size, 1);
}

// The page side never passes null or undefined here: the engine's conversion of those to native
// arguments raises and records an exception (with a native stack trace), which made every call slow.
// "No bytes" is the number 0.
bool is_typed_array(JSCValue* value) { return !jsc_value_is_number(value) && jsc_value_is_typed_array(value); }

// The native entry of one document: post(command bytes, json text, bytes | 0, resolve, reject).
void post(JSCValue* command, JSCValue* json, JSCValue* bytes, JSCValue* resolve, JSCValue* reject, gpointer data) {
    auto* document = static_cast<Document*>(data);
    if (!jsc_value_is_function(resolve) || !jsc_value_is_function(reject)) return;
    g_object_ref(resolve);
    g_object_ref(reject);
    auto* call = new PendingCall{resolve, reject, {}};
    if (jsc_value_is_string(command)) {
        char* text = jsc_value_to_string(command);
        call->command = text ? text : "";
        g_free(text);
    } else if (is_typed_array(command)) {
        gsize length = 0;
        const auto* data = static_cast<const char*>(jsc_value_typed_array_get_data(command, &length));
        call->command.assign(data ? data : "", jsc_value_typed_array_get_size(command));
    }

    auto shown = frames.find(document->frame_id);
    if (shown == frames.end() || shown->second.document != document->id) {
        reject_with_text(call, "Command " + call->command + " was called from a document that is no longer shown");
        pending_free(call);
        return;
    }
    WebKitWebPage* page = shown->second.page;
    const char* uri = webkit_frame_get_uri(shown->second.frame);
    GVariant* payload = nullptr;
    gboolean is_bytes = FALSE;
    if (is_typed_array(bytes)) {
        gsize size = jsc_value_typed_array_get_size(bytes);
        gsize length = 0;
        const void* data_ptr = jsc_value_typed_array_get_data(bytes, &length);
        payload = byte_array_variant(data_ptr, size);
        is_bytes = TRUE;
    } else {
        char* text = jsc_value_is_string(json) ? jsc_value_to_string(json) : nullptr;
        payload = byte_array_variant(text ? text : "", text ? std::strlen(text) : 0);
        g_free(text);
    }
    // (ay uri, ay command, t document, b bytes?, ay payload). Byte arrays, not strings: the page's
    // command name need not be valid UTF-8 once converted.
    GVariant* params = g_variant_new("(@ay@aytb@ay)", byte_array_variant(uri ? uri : "", uri ? std::strlen(uri) : 0),
                                     byte_array_variant(call->command.data(), call->command.size()), document->id,
                                     is_bytes, payload);
    WebKitUserMessage* message = webkit_user_message_new(invoke_message, params);
    webkit_web_page_send_message_to_view(page, message, nullptr, on_reply, call);
}

void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
    JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world);
    auto* document = new Document{new_document_id(), webkit_frame_get_id(frame)};

    auto shown = frames.find(document->frame_id);
    if (shown != frames.end()) {
        // The previous document of this frame is gone; its event deliveries go with it.
        auto it = deliver_of_document.find(shown->second.document);
        if (it != deliver_of_document.end()) {
            g_object_unref(it->second);
            deliver_of_document.erase(it);
        }
        shown->second.document = document->id;
    } else {
        frames.emplace(document->frame_id, FrameState{frame, page, document->id});
        g_object_weak_ref(G_OBJECT(frame), [](gpointer id, GObject*) { frames.erase(GPOINTER_TO_SIZE(id)); },
                          GSIZE_TO_POINTER(document->frame_id));
    }

    JSCValue* native = jsc_value_new_function(context, nullptr, G_CALLBACK(post), document, document_free, G_TYPE_NONE,
                                              5, JSC_TYPE_VALUE, JSC_TYPE_VALUE, JSC_TYPE_VALUE, JSC_TYPE_VALUE,
                                              JSC_TYPE_VALUE);
    JSCValue* install = jsc_context_evaluate(context, bootstrap_script, -1);
    JSCValue* name = jsc_value_new_string(context, global_name.c_str());
    JSCValue* deliver = install ? jsc_value_function_call(install, JSC_TYPE_VALUE, native, JSC_TYPE_VALUE, name, G_TYPE_NONE)
                                : nullptr;
    if (JSCException* exception = jsc_context_get_exception(context)) {
        g_warning("command bridge not installed in %s: %s", webkit_frame_get_uri(frame), jsc_exception_get_message(exception));
        jsc_context_clear_exception(context);
    }
    if (deliver && jsc_value_is_function(deliver)) deliver_of_document[document->id] = deliver;
    else if (deliver) g_object_unref(deliver);
    if (install) g_object_unref(install);
    g_object_unref(name);
    g_object_unref(native);
    g_object_unref(context);
}

// Events from the UI process: (t document, t callback, ay json payload).
gboolean on_page_message(WebKitWebPage*, WebKitUserMessage* message, gpointer) {
    if (g_strcmp0(webkit_user_message_get_name(message), event_message) != 0) return FALSE;
    GVariant* params = webkit_user_message_get_parameters(message);
    if (!params || !g_variant_is_of_type(params, G_VARIANT_TYPE("(ttay)"))) return TRUE;
    guint64 document_id = 0, callback = 0;
    GVariant* body = nullptr;
    g_variant_get(params, "(tt@ay)", &document_id, &callback, &body);
    auto it = deliver_of_document.find(document_id);
    if (it != deliver_of_document.end()) {
        gsize size = 0;
        const auto* bytes = static_cast<const char*>(g_variant_get_fixed_array(body, &size, 1));
        std::string json(bytes ? bytes : "", size);
        JSCValue* deliver = it->second;
        JSCContext* context = jsc_value_get_context(deliver);
        JSCValue* payload = jsc_value_new_from_json(context, json.c_str());
        if (payload) {
            JSCValue* result = jsc_value_function_call(deliver, G_TYPE_DOUBLE, static_cast<double>(callback), JSC_TYPE_VALUE,
                                                       payload, G_TYPE_NONE);
            if (result) g_object_unref(result);
            g_object_unref(payload);
        }
        // A throwing page listener is the page's own business.
        jsc_context_clear_exception(context);
    }
    g_variant_unref(body);
    return TRUE;
}

void on_page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
    g_signal_connect(page, "user-message-received", G_CALLBACK(on_page_message), nullptr);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(WebKitWebExtension* extension,
                                                                                       GVariant* data) {
    if (data && g_variant_is_of_type(data, G_VARIANT_TYPE_STRING)) global_name = g_variant_get_string(data, nullptr);
    g_signal_connect(webkit_script_world_get_default(), "window-object-cleared", G_CALLBACK(on_window_object_cleared),
                     nullptr);
    g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), nullptr);
}
