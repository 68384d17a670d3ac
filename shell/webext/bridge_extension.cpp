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
#include <unordered_set>
#include <vector>

namespace {

constexpr const char* invoke_message = "shell-bridge:invoke";
constexpr const char* event_message = "shell-bridge:event";
constexpr const char* gone_message = "shell-bridge:gone";
constexpr const char* batch_message = "shell-bridge:invoke-batch";
constexpr const char* late_reply_message = "shell-bridge:late-reply";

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

struct PendingCall {
    JSCValue* settle;  // a reference of its own: the reply may come after the document has gone
    double id;
    std::string command;
    std::uint64_t document = 0;
    std::uint64_t token = 0;  // names the call in a late reply to a batch
};

// Calls sent whose replies have not come yet. While there are any, new calls wait for the end of the
// current turn of the page's event loop and go together in one message: under load one message
// carries many calls and one reply many answers, while a lone call still leaves at once.
std::size_t calls_in_flight = 0;

struct QueuedCall {
    PendingCall* call;
    GVariant* body;           // the call's (ay uri, ay command, t document, b bytes?, ay payload)
    GWeakRef page;
};
std::vector<QueuedCall*> queued_calls;
bool flush_scheduled = false;
// A batch stays small enough that no single message grows without bound; a larger call goes alone.
constexpr std::size_t most_calls_per_batch = 256;
constexpr std::size_t most_bytes_per_batch = 1 << 20;

// Calls of a batch that the UI process answers later (their command settles after the batch's reply),
// by token; and late answers that came before their batch's reply, should the two cross.
std::unordered_map<std::uint64_t, PendingCall*> late_calls;
struct EarlyAnswer {
    bool ok;
    std::string json;
};
std::unordered_map<std::uint64_t, EarlyAnswer> early_answers;
std::uint64_t token_counter = 0;

// Tokens of calls sent in a batch whose reply has not come yet: only for these is an early answer kept.
std::unordered_set<std::uint64_t> tokens_awaiting_batch_reply;

void finish(PendingCall* call);

// Lets go of a document's page functions and tells the UI process, which drops what it kept for
// the document (event listeners, resources). `page` is null when it is going away itself.

void forget_document(std::uint64_t id, WebKitWebPage* page) {
    // Calls of the document still waiting for a late answer: nobody is left to hear it.
    for (auto call = late_calls.begin(); call != late_calls.end();) {
        if (call->second->document != id) {
            ++call;
            continue;
        }
        --calls_in_flight;
        finish(call->second);
        call = late_calls.erase(call);
    }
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
    --calls_in_flight;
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

std::string bytes_of(GVariant* array) {
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_variant_get_fixed_array(array, &size, 1));
    return std::string(data ? data : "", size);
}

void send_one(WebKitWebPage* page, PendingCall* call, GVariant* body) {
    ++calls_in_flight;
    webkit_web_page_send_message_to_view(page, webkit_user_message_new(invoke_message, body), nullptr, on_reply, call);
}

void settle_failed(PendingCall* call, const std::string& reason) {
    settle(call, false, json_string("Command " + call->command + " got no reply: " + reason));
    finish(call);
}

// The reply to a batch: (b answered, b ok, ay json) per call, in order. A call not answered yet is
// answered later by token.
void on_batch_reply(GObject* source, GAsyncResult* result, gpointer data) {
    auto* calls = static_cast<std::vector<PendingCall*>*>(data);
    calls_in_flight -= calls->size();
    for (PendingCall* call : *calls) tokens_awaiting_batch_reply.erase(call->token);
    GError* error = nullptr;
    WebKitUserMessage* reply = webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(source), result, &error);
    GVariant* params = reply ? webkit_user_message_get_parameters(reply) : nullptr;
    if (!params || !g_variant_is_of_type(params, G_VARIANT_TYPE("a(bbay)")) ||
        g_variant_n_children(params) != calls->size()) {
        const std::string reason = error ? error->message : reply ? "a malformed reply" : "unknown failure";
        for (PendingCall* call : *calls) {
            early_answers.erase(call->token);
            settle_failed(call, reason);
        }
    } else {
        for (std::size_t i = 0; i < calls->size(); ++i) {
            PendingCall* call = (*calls)[i];
            GVariant* answer = g_variant_get_child_value(params, i);
            GVariant* answered = g_variant_get_child_value(answer, 0);
            GVariant* ok = g_variant_get_child_value(answer, 1);
            GVariant* body = g_variant_get_child_value(answer, 2);
            if (g_variant_get_boolean(answered)) {
                settle(call, g_variant_get_boolean(ok), bytes_of(body));
                finish(call);
            } else if (auto early = early_answers.find(call->token); early != early_answers.end()) {
                settle(call, early->second.ok, early->second.json);
                finish(call);
                early_answers.erase(early);
            } else {
                ++calls_in_flight;
                late_calls.emplace(call->token, call);
            }
            g_variant_unref(body);
            g_variant_unref(ok);
            g_variant_unref(answered);
            g_variant_unref(answer);
        }
    }
    if (error) g_error_free(error);
    if (reply) g_object_unref(reply);
    delete calls;
}

// Sends what waited, page by page in call order: one call alone, more as one batch.
gboolean flush_queued_calls(gpointer) {
    flush_scheduled = false;
    std::vector<QueuedCall*> queued;
    queued.swap(queued_calls);
    for (std::size_t first = 0; first < queued.size();) {
        auto* page = static_cast<WebKitWebPage*>(g_weak_ref_get(&queued[first]->page));
        std::size_t end = first + 1;
        std::size_t bytes = g_variant_get_size(queued[first]->body);
        while (end < queued.size() && end - first < most_calls_per_batch) {
            bytes += g_variant_get_size(queued[end]->body);
            if (bytes > most_bytes_per_batch) break;
            auto* other = static_cast<WebKitWebPage*>(g_weak_ref_get(&queued[end]->page));
            if (other) g_object_unref(other);
            if (other != page) break;
            ++end;
        }
        if (!page) {
            for (std::size_t i = first; i < end; ++i) {
                g_variant_unref(queued[i]->body);
                settle_failed(queued[i]->call, "the page is gone");
            }
        } else if (end - first == 1) {
            send_one(page, queued[first]->call, queued[first]->body);
            g_variant_unref(queued[first]->body);
        } else {
            auto* calls = new std::vector<PendingCall*>();
            GVariantBuilder builder;
            g_variant_builder_init(&builder, G_VARIANT_TYPE("a(ayaytbayt)"));
            for (std::size_t i = first; i < end; ++i) {
                PendingCall* call = queued[i]->call;
                call->token = ++token_counter;
                tokens_awaiting_batch_reply.insert(call->token);
                GVariant* body = queued[i]->body;
                GVariant* fields[6];
                for (gsize f = 0; f < 5; ++f) fields[f] = g_variant_get_child_value(body, f);
                fields[5] = g_variant_new_uint64(call->token);
                g_variant_builder_add_value(&builder, g_variant_new_tuple(fields, 6));
                for (gsize f = 0; f < 5; ++f) g_variant_unref(fields[f]);
                g_variant_unref(body);
                calls->push_back(call);
            }
            calls_in_flight += calls->size();
            webkit_web_page_send_message_to_view(page, webkit_user_message_new(batch_message, g_variant_builder_end(&builder)),
                                                 nullptr, on_batch_reply, calls);
        }
        if (page) g_object_unref(page);
        for (std::size_t i = first; i < end; ++i) {
            g_weak_ref_clear(&queued[i]->page);
            delete queued[i];
        }
        first = end;
    }
    return G_SOURCE_REMOVE;
}

// A late answer to a call of a batch: (t token, b ok, ay json).
void on_late_answer(GVariant* params) {
    if (!g_variant_is_of_type(params, G_VARIANT_TYPE("(tbay)"))) return;
    GVariant* token_value = g_variant_get_child_value(params, 0);
    GVariant* ok_value = g_variant_get_child_value(params, 1);
    GVariant* body = g_variant_get_child_value(params, 2);
    const std::uint64_t token = g_variant_get_uint64(token_value);
    const bool ok = g_variant_get_boolean(ok_value);
    auto it = late_calls.find(token);
    if (it != late_calls.end()) {
        --calls_in_flight;
        settle(it->second, ok, bytes_of(body));
        finish(it->second);
        late_calls.erase(it);
    } else if (tokens_awaiting_batch_reply.count(token) != 0) {
        early_answers.insert_or_assign(token, EarlyAnswer{ok, bytes_of(body)});
    }
    g_variant_unref(body);
    g_variant_unref(ok_value);
    g_variant_unref(token_value);
}

bool send(const Document& document, double id, std::string command, const char* json, GVariant* bytes) {
    auto live = live_documents.find(document.id);
    auto shown = frames.find(document.frame_id);
    if (live == live_documents.end() || shown == frames.end() || shown->second.document != document.id) {
        if (bytes) g_variant_unref(g_variant_ref_sink(bytes));
        return false;
    }
    auto* call = new PendingCall{JSC_VALUE(g_object_ref(live->second.settle)), id, std::move(command), document.id, 0};
    const char* uri = webkit_frame_get_uri(shown->second.frame);
    const std::size_t json_size = json ? std::strlen(json) : 0;
    // (ay uri, ay command, t document, b bytes?, ay payload). Byte arrays, not strings: a command
    // name that came as bytes need not be valid UTF-8.
    // Built child by child rather than from a format string: this runs for every call.
    GVariant* children[] = {byte_array_variant(uri ? uri : "", uri ? std::strlen(uri) : 0),
                            byte_array_variant(call->command.data(), call->command.size()),
                            g_variant_new_uint64(document.id), g_variant_new_boolean(bytes != nullptr),
                            bytes ? bytes : byte_array_variant(json ? json : "", json_size)};
    GVariant* params = g_variant_ref_sink(g_variant_new_tuple(children, 5));
    if (calls_in_flight == 0 && queued_calls.empty()) {
        send_one(shown->second.page, call, params);
        g_variant_unref(params);
        return true;
    }
    auto* queued = new QueuedCall{call, params, {}};
    g_weak_ref_init(&queued->page, shown->second.page);
    queued_calls.push_back(queued);
    if (!flush_scheduled) {
        flush_scheduled = true;
        g_idle_add_full(G_PRIORITY_DEFAULT, flush_queued_calls, nullptr, nullptr);
    }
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
    if (g_strcmp0(webkit_user_message_get_name(message), late_reply_message) == 0) {
        if (GVariant* params = webkit_user_message_get_parameters(message)) on_late_answer(params);
        return TRUE;
    }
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
