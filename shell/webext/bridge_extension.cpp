// Web-process half of the command bridge. In every frame's main script world it installs a frozen
// global whose invoke() hands the call to native code bound to that one document. The native side
// adds the frame's own address as the engine knows it and sends the call to the UI process as a
// user message; the reply settles the page's promise. Nothing the page sends names its origin.
#include <webkit2/webkit-web-extension.h>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>

namespace {

constexpr const char* invoke_message = "shell-bridge:invoke";
constexpr const char* event_message = "shell-bridge:event";
constexpr const char* gone_message = "shell-bridge:gone";

// Runs once per document, before any page script. `post` and `postRaw` are the native entries
// bound to this document (false: the document is no longer shown, nothing was sent); the script keeps each call's promise functions by call id and returns
// [settle, deliver]: settle(id, ok, replyJsonText) answers a call, deliver(callbackId, payload)
// runs a callback the page registered. The common call (a plain name, JSON arguments) crosses into
// native code as a number and two strings only, which the engine converts without wrapper objects.
constexpr const char* bootstrap_script = R"JS((function (post, postRaw, name) {
  'use strict';
  const P = Promise, stringify = JSON.stringify, parse = JSON.parse, isView = ArrayBuffer.isView;
  const AB = ArrayBuffer, U8 = Uint8Array, Str = String, freeze = Object.freeze, define = Object.defineProperty;
  const create = Object.create;
  // A name that native text conversion would mangle (a NUL inside, a lone surrogate) travels as UTF-8
  // bytes instead, whole (the surrogate as U+FFFD).
  const encode = TextEncoder.prototype.encode.bind(new TextEncoder());
  const wellFormed = String.prototype.isWellFormed, indexOf = String.prototype.indexOf, apply = Reflect.apply;
  const plain = s => wellFormed !== undefined && apply(wellFormed, s, []) && apply(indexOf, s, ['\0']) < 0;
  const pending = create(null), callbacks = create(null);
  let nextCall = 1, nextCallback = 1;
  function invoke(command, args) {
    return new P(function (resolve, reject) {
      let name, json = '', bytes = null;
      try {
        name = Str(command);
        if (args instanceof AB) bytes = new U8(args);
        else if (isView(args)) bytes = new U8(args.buffer, args.byteOffset, args.byteLength);
        else json = stringify(args === undefined || args === null ? {} : args);
      } catch (e) {
        reject('Command ' + (name === undefined ? '' : name) + ' arguments could not be sent: ' +
               Str(e && e.message || e));
        return;
      }
      if (json === undefined) json = '';
      const id = nextCall++;
      pending[id] = [resolve, reject];
      const sent = bytes === null && plain(name) ? post(id, name, json)
                                                 : postRaw(id, plain(name) ? name : encode(name), json, bytes || 0);
      if (!sent) {
        delete pending[id];
        reject('Command ' + name + ' was called from a document that is no longer shown');
      }
    });
  }
  function registerCallback(fn) {
    if (typeof fn !== 'function') throw new TypeError('registerCallback expects a function');
    const id = nextCallback++;
    callbacks[id] = fn;
    return id;
  }
  function unregisterCallback(id) { delete callbacks[id]; }
  define(window, name, {
    value: freeze({ invoke: invoke, registerCallback: registerCallback, unregisterCallback: unregisterCallback }),
    writable: false, configurable: false, enumerable: false
  });
  function settle(id, ok, text) {
    const call = pending[id];
    if (call === undefined) return;
    delete pending[id];
    let value;
    try { value = parse(text); } catch (e) { ok = false; value = 'the reply could not be read'; }
    (ok ? call[0] : call[1])(value);
  }
  function deliver(id, text) {
    const fn = callbacks[id];
    if (typeof fn === 'function') fn(parse(text));
  }
  return [settle, deliver];
}))JS";

std::string global_name = "__SHELL_IPC__";

// A document's two page functions, kept while the document is shown (they hold its whole script
// world alive, so they are let go as soon as the frame moves on).
struct Live {
    JSCValue* settle = nullptr;
    JSCValue* deliver = nullptr;
};
std::unordered_map<std::uint64_t, Live> live_documents;

// The live frames and the document each shows now. A document's entry points refuse calls once its
// frame has moved on (or is gone), so a function kept from an earlier document cannot borrow a later
// document's address. Entries leave when their frame object is finalised.
struct FrameState {
    WebKitFrame* frame;
    WebKitWebPage* page;  // lives at least as long as its frames
    std::uint64_t document;
    // The same page, for the moment the frame goes: empty when the page is going away itself.
    GWeakRef page_while_alive;
};
std::unordered_map<std::uint64_t, FrameState> frames;
std::uint64_t document_counter = 0;

std::uint64_t new_document_id() {
    // Unique across the web processes of one UI process: the pid in the high half.
    return (static_cast<std::uint64_t>(getpid()) << 32) | ++document_counter;
}

// Lets go of a document's page functions and tells the UI process, which drops what it kept for
// the document (event listeners, resources). `page` is null when it is going away itself.
void forget_document(std::uint64_t id, WebKitWebPage* page) {
    auto it = live_documents.find(id);
    if (it != live_documents.end()) {
        g_object_unref(it->second.settle);
        g_object_unref(it->second.deliver);
        live_documents.erase(it);
    }
    if (page) {
        webkit_web_page_send_message_to_view(page, webkit_user_message_new(gone_message, g_variant_new("(t)", id)),
                                             nullptr, nullptr, nullptr);
    }
}

struct Document {
    std::uint64_t id = 0;
    std::uint64_t frame_id = 0;
};
using DocumentRef = std::shared_ptr<Document>;

struct PendingCall {
    JSCValue* settle;  // a reference of its own: the reply may come after the document has gone
    double id;
    std::string command;
};

std::string json_string(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

void settle(PendingCall* call, bool ok, const std::string& json) {
    JSCValue* result = jsc_value_function_call(call->settle, G_TYPE_DOUBLE, call->id, G_TYPE_BOOLEAN, ok, G_TYPE_STRING,
                                               json.c_str(), G_TYPE_NONE);
    if (result) g_object_unref(result);
    jsc_context_clear_exception(jsc_value_get_context(call->settle));
}

void finish(PendingCall* call) {
    g_object_unref(call->settle);
    delete call;
}

void on_reply(GObject* source, GAsyncResult* result, gpointer data) {
    auto* call = static_cast<PendingCall*>(data);
    GError* error = nullptr;
    WebKitUserMessage* reply = webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(source), result, &error);
    if (!reply) {
        settle(call, false,
               json_string("Command " + call->command + " got no reply: " + (error ? error->message : "unknown failure")));
        if (error) g_error_free(error);
        return finish(call);
    }
    // (b ok, ay json)
    GVariant* params = webkit_user_message_get_parameters(reply);
    if (params && g_variant_is_of_type(params, G_VARIANT_TYPE("(bay)"))) {
        GVariant* ok_value = g_variant_get_child_value(params, 0);
        const bool ok = g_variant_get_boolean(ok_value);
        g_variant_unref(ok_value);
        GVariant* body = g_variant_get_child_value(params, 1);
        gsize size = 0;
        const auto* bytes = static_cast<const char*>(g_variant_get_fixed_array(body, &size, 1));
        settle(call, ok, std::string(bytes ? bytes : "", size));
        g_variant_unref(body);
    } else {
        settle(call, false, json_string("Command " + call->command + " got a malformed reply"));
    }
    g_object_unref(reply);
    finish(call);
}

GVariant* byte_array_variant(const void* data, gsize size) {
    return g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, size ? data : "", size, 1);
}

bool send(const Document& document, double id, std::string command, const char* json, GVariant* bytes) {
    auto live = live_documents.find(document.id);
    auto shown = frames.find(document.frame_id);
    if (live == live_documents.end() || shown == frames.end() || shown->second.document != document.id) {
        if (bytes) g_variant_unref(g_variant_ref_sink(bytes));
        return false;
    }
    auto* call = new PendingCall{JSC_VALUE(g_object_ref(live->second.settle)), id, std::move(command)};
    const char* uri = webkit_frame_get_uri(shown->second.frame);
    const std::size_t json_size = json ? std::strlen(json) : 0;
    // (ay uri, ay command, t document, b bytes?, ay payload). Byte arrays, not strings: a command
    // name that came as bytes need not be valid UTF-8.
    // Built child by child rather than from a format string: this runs for every call.
    GVariant* children[] = {byte_array_variant(uri ? uri : "", uri ? std::strlen(uri) : 0),
                            byte_array_variant(call->command.data(), call->command.size()),
                            g_variant_new_uint64(document.id), g_variant_new_boolean(bytes != nullptr),
                            bytes ? bytes : byte_array_variant(json ? json : "", json_size)};
    GVariant* params = g_variant_new_tuple(children, 5);
    webkit_web_page_send_message_to_view(shown->second.page, webkit_user_message_new(invoke_message, params), nullptr,
                                         on_reply, call);
    return true;
}

// The common call: post(id, name, json text).
gboolean post(double id, const char* command, const char* json, gpointer data) {
    return send(**static_cast<DocumentRef*>(data), id, command ? command : "", json, nullptr);
}

bool is_typed_array(JSCValue* value) { return jsc_value_is_object(value) && jsc_value_is_typed_array(value); }

std::string typed_array_bytes(JSCValue* array) {
    gsize length = 0;
    const auto* data = static_cast<const char*>(jsc_value_typed_array_get_data(array, &length));
    return std::string(data ? data : "", jsc_value_typed_array_get_size(array));
}

// Everything else: postRaw(id, name | name as UTF-8 bytes, json text, bytes | 0). The page side
// never passes null or undefined: converting those raises (and records) an exception in the engine.
gboolean post_raw(double id, JSCValue* command, const char* json, JSCValue* bytes, gpointer data) {
    std::string name;
    if (jsc_value_is_string(command)) {
        char* text = jsc_value_to_string(command);
        name = text ? text : "";
        g_free(text);
    } else if (is_typed_array(command)) {
        name = typed_array_bytes(command);
    }
    GVariant* payload = nullptr;
    if (is_typed_array(bytes)) {
        const std::string raw = typed_array_bytes(bytes);
        payload = byte_array_variant(raw.data(), raw.size());
    }
    return send(**static_cast<DocumentRef*>(data), id, std::move(name), json, payload);
}

void release_document(gpointer data) { delete static_cast<DocumentRef*>(data); }

void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
    JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world);
    auto document = std::make_shared<Document>(Document{new_document_id(), webkit_frame_get_id(frame)});

    auto shown = frames.find(document->frame_id);
    if (shown != frames.end()) {
        // The frame's previous document is gone; so are its calls and event deliveries.
        forget_document(shown->second.document, page);
        shown->second.document = document->id;
    } else {
        auto added = frames.emplace(document->frame_id, FrameState{frame, page, document->id, {}}).first;
        g_weak_ref_init(&added->second.page_while_alive, page);
        g_object_weak_ref(
            G_OBJECT(frame),
            [](gpointer id, GObject*) {
                auto it = frames.find(GPOINTER_TO_SIZE(id));
                if (it == frames.end()) return;
                // A removed sub-frame's page lives on and hears of it; a frame that goes with its
                // page needs no word, as the UI process forgets the whole web view.
                auto* page = static_cast<WebKitWebPage*>(g_weak_ref_get(&it->second.page_while_alive));
                forget_document(it->second.document, page);
                if (page) g_object_unref(page);
                g_weak_ref_clear(&it->second.page_while_alive);
                frames.erase(it);
            },
            GSIZE_TO_POINTER(document->frame_id));
    }

    JSCValue* native = jsc_value_new_function(context, nullptr, G_CALLBACK(post), new DocumentRef(document),
                                              release_document, G_TYPE_BOOLEAN, 3, G_TYPE_DOUBLE, G_TYPE_STRING,
                                              G_TYPE_STRING);
    JSCValue* native_raw = jsc_value_new_function(context, nullptr, G_CALLBACK(post_raw), new DocumentRef(document),
                                                  release_document, G_TYPE_BOOLEAN, 4, G_TYPE_DOUBLE, JSC_TYPE_VALUE,
                                                  G_TYPE_STRING, JSC_TYPE_VALUE);
    JSCValue* install = jsc_context_evaluate(context, bootstrap_script, -1);
    JSCValue* name = jsc_value_new_string(context, global_name.c_str());
    JSCValue* functions = install ? jsc_value_function_call(install, JSC_TYPE_VALUE, native, JSC_TYPE_VALUE, native_raw,
                                                            JSC_TYPE_VALUE, name, G_TYPE_NONE)
                                  : nullptr;
    if (JSCException* exception = jsc_context_get_exception(context)) {
        g_warning("command bridge not installed in %s: %s", webkit_frame_get_uri(frame), jsc_exception_get_message(exception));
        jsc_context_clear_exception(context);
    } else if (functions && jsc_value_is_array(functions)) {
        live_documents[document->id] = {jsc_value_object_get_property_at_index(functions, 0),
                                        jsc_value_object_get_property_at_index(functions, 1)};
    }
    if (functions) g_object_unref(functions);
    if (install) g_object_unref(install);
    g_object_unref(name);
    g_object_unref(native_raw);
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
    auto it = live_documents.find(document_id);
    if (it != live_documents.end()) {
        gsize size = 0;
        const auto* bytes = static_cast<const char*>(g_variant_get_fixed_array(body, &size, 1));
        const std::string json(bytes ? bytes : "", size);
        JSCValue* result = jsc_value_function_call(it->second.deliver, G_TYPE_DOUBLE, static_cast<double>(callback),
                                                   G_TYPE_STRING, json.c_str(), G_TYPE_NONE);
        if (result) g_object_unref(result);
        // A throwing page listener is the page's own business.
        jsc_context_clear_exception(jsc_value_get_context(it->second.deliver));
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
