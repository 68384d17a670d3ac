// The baseline: the bare engine channel the command bridge rides on. Every frame gets
// window.__BENCH_ECHO__(value), which sends the value's JSON text to the UI process as a user message
// and settles a promise with the JSON the reply carries. No gate, no routing, no bookkeeping.
#include <webkit2/webkit-web-extension.h>

#include <cstring>
#include <string>

namespace {

// One call in flight. It owns a reference to each of the promise's two functions from post() until
// on_reply(), which drops both and deletes the struct.
struct Pending {
    JSCValue* resolve;
    JSCValue* reject;
};

// Called once for each message post() sends. A failed send gives a null reply, its error detail is
// dropped, and the promise is rejected with "no reply".
void on_reply(GObject* source, GAsyncResult* result, gpointer data) {
    auto* pending = static_cast<Pending*>(data);
    WebKitUserMessage* reply = webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(source), result, nullptr);
    // Borrowed from the function value, so it is not unreferenced here.
    JSCContext* context = jsc_value_get_context(pending->resolve);
    JSCValue* value = nullptr;
    if (reply) {
        gsize size = 0;
        GVariant* params = webkit_user_message_get_parameters(reply);
        const auto* bytes = static_cast<const char*>(g_variant_get_fixed_array(params, &size, 1));
        // The payload has no terminating NUL and the JSON parser reads a C string, so the copy
        // into std::string supplies one.
        value = jsc_value_new_from_json(context, std::string(bytes, size).c_str());
    }
    JSCValue* out = value ? jsc_value_function_call(pending->resolve, JSC_TYPE_VALUE, value, G_TYPE_NONE)
                          : jsc_value_function_call(pending->reject, G_TYPE_STRING, "no reply", G_TYPE_NONE);
    if (out) g_object_unref(out);
    if (value) g_object_unref(value);
    if (reply) g_object_unref(reply);
    g_object_unref(pending->resolve);
    g_object_unref(pending->reject);
    delete pending;
}

// The arguments are only borrowed for this call, while the reply arrives after it has returned;
// hence the extra references on resolve and reject.
void post(JSCValue* json, JSCValue* resolve, JSCValue* reject, gpointer data) {
    auto* page = static_cast<WebKitWebPage*>(data);
    char* text = jsc_value_to_string(json);
    // The bytes are copied into the variant, so the text can be freed at once. The NUL is left
    // out: "{}" travels as 2 bytes.
    GVariant* params = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, text, std::strlen(text), 1);
    g_free(text);
    auto* pending = new Pending{JSC_VALUE(g_object_ref(resolve)), JSC_VALUE(g_object_ref(reject))};
    webkit_web_page_send_message_to_view(page, webkit_user_message_new("bench-echo", params), nullptr, on_reply,
                                         pending);
}

void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
    JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world);
    JSCValue* native = jsc_value_new_function(context, nullptr, G_CALLBACK(post), page, nullptr, G_TYPE_NONE, 3,
                                              JSC_TYPE_VALUE, JSC_TYPE_VALUE, JSC_TYPE_VALUE);
    // Evaluates to the outer function itself, which then receives the native one as an argument,
    // so post stays in a closure and off the window. JSON.stringify(undefined) yields no text,
    // hence the {} in its place.
    JSCValue* install = jsc_context_evaluate(context, R"JS((function (post) {
  window.__BENCH_ECHO__ = value => new Promise((resolve, reject) =>
    post(JSON.stringify(value === undefined ? {} : value), resolve, reject));
}))JS",
                                             -1);
    JSCValue* done = jsc_value_function_call(install, JSC_TYPE_VALUE, native, G_TYPE_NONE);
    g_object_unref(done);
    g_object_unref(install);
    g_object_unref(native);
    g_object_unref(context);
}

}  // namespace

// The engine finds this entry point by name, so it needs C linkage and an exported symbol.
extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension*) {
    g_signal_connect(webkit_script_world_get_default(), "window-object-cleared", G_CALLBACK(on_window_object_cleared),
                     nullptr);
}
