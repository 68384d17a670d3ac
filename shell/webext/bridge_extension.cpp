// Web-process half of the command bridge. In every frame's main script world it installs a frozen
// global whose invoke() hands the call to native code bound to that one document. The native side
// adds the calling document's own address and origin, read from the document itself in a script
// world of our own that the page cannot reach, and sends the call to the UI process as a user
// message; the reply settles the page's promise. Nothing the page sends names its origin.
//
// A document speaks only while it is shown: from the moment its frame commits another load (when
// the engine fires pagehide at it, before any of the page's own pagehide, visibilitychange or unload
// listeners run, and while the next document's body may still be streaming) its calls are refused,
// until the back-forward cache shows it again. The frame's load address is never used: it moves to
// the next page's address before the leaving document is done running script.
#include <webkit2/webkit-web-extension.h>

#include <sys/random.h>
#include <unistd.h>

#include <deque>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "bridge_protocol.hpp"
#include "embedded/bridge_page_script.hpp"
#include "embedded/document_guard_script.hpp"
#include "pointer_lock.hpp"

namespace {

using namespace shell::bridge_protocol;

// The page-side scripts (bridge_page_script, document_guard_script) come from shell/page, where they
// say what they expect of the functions this module hands them.
std::string global_name = "__SHELL_IPC__";
WebKitWebExtension* extension = nullptr;

// The script world the bridge reads documents from. Pages have no handle on it: its globals and
// prototypes are its own, so nothing a page redefines changes what it reads.
WebKitScriptWorld* guard_world = nullptr;

// What the bridge keeps of one document while it can call: shown now, or kept in the back-forward
// cache. The page functions hold the document's script world alive, so they are let go as soon as
// the document can no longer come back.
struct DocumentState {
    std::uint64_t frame_id = 0;
    std::uint64_t page_id = 0;
    JSCValue* settle = nullptr;   // main world: settle(id, ok, replyJsonText)
    JSCValue* deliver = nullptr;  // main world: deliver(callbackId, payloadJsonText)
    JSCValue* address = nullptr;  // guard world: the document's own address
    JSCValue* origin = nullptr;   // guard world: the document's own origin, "null" when opaque
    std::string origin_text;      // read once: a document's origin never changes
    // The document's address as last read from it, and its frame's load address at that moment.
    // Every change of a document's own address (history, fragment, document.open) moves the load
    // address with it, so while the load address stays the same the address read is still the
    // document's; when it moves (a same-document change, or another load committing) the document is
    // asked again. The load address only tells when to ask, it is never sent.
    std::string address_text;
    std::string load_address_when_read;
    bool leaving = false;  // pagehide seen and not shown again
    bool kept = false;     // its last pagehide put it in the back-forward cache
};
std::unordered_map<std::uint64_t, DocumentState> documents;

// Documents in the back-forward cache, oldest first. The engine evicts them without a word, so the
// bridge keeps only the most recent few; an older one that comes back calls as a gone document.
std::deque<std::uint64_t> kept_documents;
constexpr std::size_t most_kept_documents = 8;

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

// Names documents and calls apart from those of every other web process of the UI process: a number
// this process drew at random in the high half. (A process id would come back in a later process.)
std::uint64_t process_tag = 0;

std::uint64_t new_document_id() { return process_tag | ++document_counter; }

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
    GVariant* body;  // the call's (ay uri, ay command, t document, b bytes?, ay payload)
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
std::uint64_t token_counter = 0;  // tokens carry process_tag too

// Tokens of calls sent in a batch whose reply has not come yet, with their documents: only for these
// is an early answer kept.
std::unordered_map<std::uint64_t, std::uint64_t> tokens_awaiting_batch_reply;

void finish(PendingCall* call);

// Lets go of a document's functions and tells the UI process, which drops what it kept for the
// document (event listeners, resources). `page` is null when it is going away itself. Calls of the
// document still waiting for a late answer keep their own hold on it and settle when it comes.
void forget_document(std::uint64_t id, bool page_going_away = false) {
    auto it = documents.find(id);
    if (it == documents.end()) return;
    WebKitWebPage* page = page_going_away ? nullptr : webkit_web_extension_get_page(extension, it->second.page_id);
    for (JSCValue* value : {it->second.settle, it->second.deliver, it->second.address, it->second.origin}) {
        if (value) g_object_unref(value);
    }
    documents.erase(it);
    std::erase(kept_documents, id);
    if (page) {
        webkit_web_page_send_message_to_view(page, webkit_user_message_new(gone_message, g_variant_new("(t)", id)),
                                             nullptr, nullptr, nullptr);
    }
}

// The document a frame showed until now makes way for another: kept when the back-forward cache took
// it, forgotten otherwise.
void step_aside(std::uint64_t id) {
    auto it = documents.find(id);
    if (it == documents.end()) return;
    if (!it->second.kept) return forget_document(id);
    std::erase(kept_documents, id);
    kept_documents.push_back(id);
    if (kept_documents.size() > most_kept_documents) forget_document(kept_documents.front());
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
        settle(
            call, false,
            json_string("Command " + call->command + " got no reply: " + (error ? error->message : "unknown failure")));
        if (error) g_error_free(error);
        return finish(call);
    }
    // (b ok, ay json)
    GVariant* params = webkit_user_message_get_parameters(reply);
    if (params && g_variant_is_of_type(params, G_VARIANT_TYPE(reply_type))) {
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
    if (!params || !g_variant_is_of_type(params, G_VARIANT_TYPE(batch_reply_type)) ||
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
            g_variant_builder_init(&builder, G_VARIANT_TYPE(batch_type));
            for (std::size_t i = first; i < end; ++i) {
                PendingCall* call = queued[i]->call;
                call->token = process_tag | ++token_counter;
                tokens_awaiting_batch_reply.emplace(call->token, call->document);
                GVariant* body = queued[i]->body;
                GVariant* fields[7];
                for (gsize f = 0; f < 6; ++f) fields[f] = g_variant_get_child_value(body, f);
                fields[6] = g_variant_new_uint64(call->token);
                g_variant_builder_add_value(&builder, g_variant_new_tuple(fields, 7));
                for (gsize f = 0; f < 6; ++f) g_variant_unref(fields[f]);
                g_variant_unref(body);
                calls->push_back(call);
            }
            calls_in_flight += calls->size();
            webkit_web_page_send_message_to_view(
                page, webkit_user_message_new(batch_message, g_variant_builder_end(&builder)), nullptr, on_batch_reply,
                calls);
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

// A late answer to a call of a batch: (t token, t document, b ok, ay json). The UI process sends it to
// every web process, since the one that asked need no longer be its web view's: it settles only the
// call it names, of the document it names, in the process that made it.
void on_late_answer(GVariant* params) {
    if (!g_variant_is_of_type(params, G_VARIANT_TYPE(late_reply_type))) return;
    GVariant* token_value = g_variant_get_child_value(params, 0);
    GVariant* document_value = g_variant_get_child_value(params, 1);
    GVariant* ok_value = g_variant_get_child_value(params, 2);
    GVariant* body = g_variant_get_child_value(params, 3);
    const std::uint64_t token = g_variant_get_uint64(token_value);
    const std::uint64_t document = g_variant_get_uint64(document_value);
    const bool ok = g_variant_get_boolean(ok_value);
    if (auto it = late_calls.find(token); it != late_calls.end() && it->second->document == document) {
        --calls_in_flight;
        settle(it->second, ok, bytes_of(body));
        finish(it->second);
        late_calls.erase(it);
    } else if (auto awaiting = tokens_awaiting_batch_reply.find(token);
               awaiting != tokens_awaiting_batch_reply.end() && awaiting->second == document) {
        early_answers.insert_or_assign(token, EarlyAnswer{ok, bytes_of(body)});
    }
    g_variant_unref(body);
    g_variant_unref(ok_value);
    g_variant_unref(document_value);
    g_variant_unref(token_value);
}

std::string text_of(JSCValue* function) {
    JSCValue* value = jsc_value_function_call(function, G_TYPE_NONE);
    std::string text;
    if (value && jsc_value_is_string(value)) {
        char* chars = jsc_value_to_string(value);
        text = chars ? chars : "";
        g_free(chars);
    }
    if (value) g_object_unref(value);
    jsc_context_clear_exception(jsc_value_get_context(function));
    return text;
}

bool send(const Document& document, double id, std::string command, const char* json, GVariant* bytes) {
    auto state = documents.find(document.id);
    auto shown = frames.find(document.frame_id);
    if (state == documents.end() || state->second.leaving || !state->second.settle || shown == frames.end() ||
        shown->second.document != document.id) {
        if (bytes) g_variant_unref(g_variant_ref_sink(bytes));
        return false;
    }
    DocumentState& caller = state->second;
    const char* load_address = webkit_frame_get_uri(shown->second.frame);
    if (!load_address || caller.address_text.empty() || caller.load_address_when_read != load_address) {
        caller.address_text = text_of(caller.address);
        caller.load_address_when_read = load_address ? load_address : "";
    }
    const std::string& uri = caller.address_text;
    if (caller.origin_text.empty()) caller.origin_text = text_of(caller.origin);
    // An origin that could not be read is treated as what it then is to the bridge: no origin.
    const std::string& origin = caller.origin_text.empty() ? std::string("null") : caller.origin_text;
    auto* call = new PendingCall{JSC_VALUE(g_object_ref(caller.settle)), id, std::move(command), document.id, 0};
    const std::size_t json_size = json ? std::strlen(json) : 0;
    // (ay uri, ay origin, ay command, t document, b bytes?, ay payload). Byte arrays, not strings: a
    // command name that came as bytes need not be valid UTF-8.
    // Built child by child rather than from a format string: this runs for every call.
    GVariant* children[] = {byte_array_variant(uri.data(), uri.size()),
                            byte_array_variant(origin.data(), origin.size()),
                            byte_array_variant(call->command.data(), call->command.size()),
                            g_variant_new_uint64(document.id),
                            g_variant_new_boolean(bytes != nullptr),
                            bytes ? bytes : byte_array_variant(json ? json : "", json_size)};
    GVariant* params = g_variant_ref_sink(g_variant_new_tuple(children, 6));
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

// pagehide, from the guard world: the document can no longer call, and the back-forward cache may
// keep it.
void on_hidden(gboolean persisted, gpointer data) {
    auto it = documents.find((*static_cast<DocumentRef*>(data))->id);
    if (it == documents.end()) return;
    it->second.leaving = true;
    it->second.kept = persisted;
}

// pageshow of a document the back-forward cache brings back: it is its frame's document again.
void on_shown_again(gpointer data) {
    const Document& document = **static_cast<DocumentRef*>(data);
    auto it = documents.find(document.id);
    auto frame = frames.find(document.frame_id);
    if (it == documents.end() || frame == frames.end()) return;
    std::erase(kept_documents, document.id);
    it->second.leaving = false;
    it->second.kept = false;
    if (frame->second.document != document.id) {
        const std::uint64_t previous = frame->second.document;
        frame->second.document = document.id;
        step_aside(previous);
    }
}

void forget_frame(gpointer id, GObject*) {
    auto it = frames.find(GPOINTER_TO_SIZE(id));
    if (it == frames.end()) return;
    // Every document of the frame goes with it, kept ones too: they cannot be shown in it again.
    std::vector<std::uint64_t> gone;
    for (const auto& [document, state] : documents) {
        if (state.frame_id == it->first) gone.push_back(document);
    }
    // A removed sub-frame's page lives on and hears of it; a frame that goes with its page needs no
    // word, as the UI process forgets the whole web view.
    auto* page = static_cast<WebKitWebPage*>(g_weak_ref_get(&it->second.page_while_alive));
    for (std::uint64_t document : gone) forget_document(document, page == nullptr);
    if (page) g_object_unref(page);
    g_weak_ref_clear(&it->second.page_while_alive);
    frames.erase(it);
}

// Both worlds' entry points for one new document; false when the engine refused them.
bool install(WebKitScriptWorld* world, WebKitFrame* frame, const DocumentRef& document, DocumentState& state) {
    JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world);
    JSCContext* guard = webkit_frame_get_js_context_for_script_world(frame, guard_world);
    JSCValue* hidden = jsc_value_new_function(guard, nullptr, G_CALLBACK(on_hidden), new DocumentRef(document),
                                              release_document, G_TYPE_NONE, 1, G_TYPE_BOOLEAN);
    JSCValue* shown = jsc_value_new_function(guard, nullptr, G_CALLBACK(on_shown_again), new DocumentRef(document),
                                             release_document, G_TYPE_NONE, 0);
    JSCValue* watch =
        jsc_context_evaluate(guard, document_guard_script.data(), static_cast<gssize>(document_guard_script.size()));
    JSCValue* readers =
        watch ? jsc_value_function_call(watch, JSC_TYPE_VALUE, hidden, JSC_TYPE_VALUE, shown, G_TYPE_NONE) : nullptr;
    bool installed = false;
    if (JSCException* exception = jsc_context_get_exception(guard)) {
        g_warning("command bridge not installed in %s: %s", webkit_frame_get_uri(frame),
                  jsc_exception_get_message(exception));
        jsc_context_clear_exception(guard);
    } else if (readers && jsc_value_is_array(readers)) {
        state.address = jsc_value_object_get_property_at_index(readers, 0);
        state.origin = jsc_value_object_get_property_at_index(readers, 1);
        installed = true;
    }
    for (JSCValue* value : {readers, watch, shown, hidden}) {
        if (value) g_object_unref(value);
    }
    g_object_unref(guard);

    JSCValue* native =
        jsc_value_new_function(context, nullptr, G_CALLBACK(post), new DocumentRef(document), release_document,
                               G_TYPE_BOOLEAN, 3, G_TYPE_DOUBLE, G_TYPE_STRING, G_TYPE_STRING);
    JSCValue* native_raw =
        jsc_value_new_function(context, nullptr, G_CALLBACK(post_raw), new DocumentRef(document), release_document,
                               G_TYPE_BOOLEAN, 4, G_TYPE_DOUBLE, JSC_TYPE_VALUE, G_TYPE_STRING, JSC_TYPE_VALUE);
    JSCValue* bootstrap = installed ? jsc_context_evaluate(context, bridge_page_script.data(),
                                                           static_cast<gssize>(bridge_page_script.size()))
                                    : nullptr;
    JSCValue* name = jsc_value_new_string(context, global_name.c_str());
    JSCValue* functions = bootstrap ? jsc_value_function_call(bootstrap, JSC_TYPE_VALUE, native, JSC_TYPE_VALUE,
                                                              native_raw, JSC_TYPE_VALUE, name, G_TYPE_NONE)
                                    : nullptr;
    installed = false;
    if (JSCException* exception = jsc_context_get_exception(context)) {
        g_warning("command bridge not installed in %s: %s", webkit_frame_get_uri(frame),
                  jsc_exception_get_message(exception));
        jsc_context_clear_exception(context);
    } else if (functions && jsc_value_is_array(functions)) {
        state.settle = jsc_value_object_get_property_at_index(functions, 0);
        state.deliver = jsc_value_object_get_property_at_index(functions, 1);
        installed = true;
    }
    for (JSCValue* value : {functions, bootstrap, name, native_raw, native}) {
        if (value) g_object_unref(value);
    }
    g_object_unref(context);
    return installed;
}

void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
    auto document = std::make_shared<Document>(Document{new_document_id(), webkit_frame_get_id(frame)});
    auto shown = frames.find(document->frame_id);
    if (shown != frames.end()) {
        const std::uint64_t previous = shown->second.document;
        shown->second.document = document->id;
        // The frame's previous document is gone (or kept for going back); so are its calls and
        // event deliveries.
        step_aside(previous);
    } else {
        auto added = frames.emplace(document->frame_id, FrameState{frame, page, document->id, {}}).first;
        g_weak_ref_init(&added->second.page_while_alive, page);
        g_object_weak_ref(G_OBJECT(frame), forget_frame, GSIZE_TO_POINTER(document->frame_id));
    }
    DocumentState state;
    state.frame_id = document->frame_id;
    state.page_id = webkit_web_page_get_id(page);
    // A document whose entry points could not be installed stays without them: its calls are refused.
    install(world, frame, document, state);
    documents.emplace(document->id, state);
    shell::webext::guard_pointer_lock(guard_world, frame);
}

// Events from the UI process: (t document, t callback, ay json payload). Only a shown document hears
// them.
gboolean on_page_message(WebKitWebPage*, WebKitUserMessage* message, gpointer) {
    if (g_strcmp0(webkit_user_message_get_name(message), event_message) != 0) return FALSE;
    GVariant* params = webkit_user_message_get_parameters(message);
    if (!params || !g_variant_is_of_type(params, G_VARIANT_TYPE(event_type))) return TRUE;
    guint64 document_id = 0, callback = 0;
    GVariant* body = nullptr;
    g_variant_get(params, "(tt@ay)", &document_id, &callback, &body);
    auto it = documents.find(document_id);
    if (it != documents.end() && !it->second.leaving && it->second.deliver) {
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

gboolean on_extension_message(WebKitWebExtension*, WebKitUserMessage* message, gpointer) {
    if (g_strcmp0(webkit_user_message_get_name(message), late_reply_message) != 0) return FALSE;
    if (GVariant* params = webkit_user_message_get_parameters(message)) on_late_answer(params);
    return TRUE;
}

void on_page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
    g_signal_connect(page, "user-message-received", G_CALLBACK(on_page_message), nullptr);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(WebKitWebExtension* web_extension,
                                                                               GVariant* data) {
    extension = web_extension;
    if (data && g_variant_is_of_type(data, G_VARIANT_TYPE_STRING)) global_name = g_variant_get_string(data, nullptr);
    std::uint32_t tag = 0;
    while (tag == 0) {
        if (getrandom(&tag, sizeof tag, 0) != static_cast<ssize_t>(sizeof tag))
            tag = static_cast<std::uint32_t>(g_random_int());
    }
    process_tag = static_cast<std::uint64_t>(tag) << 32;
    guard_world = webkit_script_world_new();
    g_signal_connect(webkit_script_world_get_default(), "window-object-cleared", G_CALLBACK(on_window_object_cleared),
                     nullptr);
    g_signal_connect(web_extension, "page-created", G_CALLBACK(on_page_created), nullptr);
    g_signal_connect(web_extension, "user-message-received", G_CALLBACK(on_extension_message), nullptr);
}
