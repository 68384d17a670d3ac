#include "pointer_lock.hpp"

namespace shell::webext {
namespace {

// Installed in the main world before the page's first script, so the engine's own function is out of
// the page's reach in this document. Every document of a foreign frame gets it, the blank and sandboxed
// ones it makes included, so none of its realms keeps the original. The refusal comes as the engine's
// does: nothing locked, a pointerlockerror at the document on a later turn and a rejected promise.
constexpr const char* refusing_script = R"JS((function () {
  'use strict';
  const proto = Element.prototype;
  if (typeof proto.requestPointerLock !== 'function') return;
  const apply = Reflect.apply, dispatch = EventTarget.prototype.dispatchEvent, E = Event;
  const queue = queueMicrotask, reject = Promise.reject.bind(Promise), DE = DOMException;
  const refuse = {
    requestPointerLock() {
      const doc = this.ownerDocument;
      queue(function () { apply(dispatch, doc, [new E('pointerlockerror', { bubbles: true })]); });
      return reject(new DE('Pointer lock is not allowed in this frame', 'NotAllowedError'));
    }
  }.requestPointerLock;
  Object.defineProperty(proto, 'requestPointerLock', { value: refuse, writable: true, enumerable: true,
                                                       configurable: true });
})())JS";

// Read where the page cannot change what is read: whether the document shares its origin with the
// top-level document (the last of its ancestors' origins, which the engine keeps). An opaque origin
// ("null") shares it with nothing.
constexpr const char* same_origin_as_top_script = R"JS((function () {
  const ancestors = location.ancestorOrigins;
  const top = ancestors && ancestors.length ? ancestors[ancestors.length - 1] : null;
  return self.origin !== 'null' && self.origin === top;
})())JS";

bool same_origin_as_top(WebKitScriptWorld* guard_world, WebKitFrame* frame) {
    JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, guard_world);
    JSCValue* value = jsc_context_evaluate(context, same_origin_as_top_script, -1);
    // What could not be read is no match.
    const bool same = value && jsc_value_is_boolean(value) && jsc_value_to_boolean(value);
    jsc_context_clear_exception(context);
    if (value) g_object_unref(value);
    g_object_unref(context);
    return same;
}

}  // namespace

void guard_pointer_lock(WebKitScriptWorld* guard_world, WebKitFrame* frame) {
    if (webkit_frame_is_main_frame(frame) || same_origin_as_top(guard_world, frame)) return;
    JSCContext* context = webkit_frame_get_js_context(frame);
    JSCValue* done = jsc_context_evaluate(context, refusing_script, -1);
    if (JSCException* exception = jsc_context_get_exception(context)) {
        g_warning("pointer lock not guarded in %s: %s", webkit_frame_get_uri(frame),
                  jsc_exception_get_message(exception));
        jsc_context_clear_exception(context);
    }
    if (done) g_object_unref(done);
    g_object_unref(context);
}

}  // namespace shell::webext
