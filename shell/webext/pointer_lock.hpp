#pragma once
// Pointer lock in the web process: a document in a sub-frame may lock the pointer only when it shares
// its origin with the top-level document. The UI process decides about the top-level document itself
// (the window's own origin) when the engine asks it; what the engine does not tell it is which frame
// asked, so the refusal for other frames happens here, before any script of theirs runs.
#include <webkit2/webkit-web-extension.h>

namespace shell::webext {

// For one new document, from the main world's window-object-cleared: in a sub-frame of another origin
// than the top-level document (read in `guard_world`, where the page cannot redefine anything), the
// page's requestPointerLock refuses as the engine refuses, with a pointerlockerror at the document.
void guard_pointer_lock(WebKitScriptWorld* guard_world, WebKitFrame* frame);

}  // namespace shell::webext
