// Libraries opened at run time through the system's dynamic loader.
#include <dlfcn.h>

#include "common/shared_library.hpp"

namespace common {
namespace {

// dlerror's text belongs to the calling thread and is replaced by the next failure there.
Error loader_reason() {
    const char* reason = dlerror();
    return Error(reason ? reason : "no reason given");
}

}  // namespace

result<SharedLibrary> open_shared_library(const std::string& name) {
    void* handle = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) return fail("cannot load " + name, loader_reason());
    return SharedLibrary{name, handle};
}

result<void*> library_symbol(const SharedLibrary& library, const char* symbol) {
    dlerror();  // a symbol's address may be null; only dlerror tells a failure apart
    void* address = dlsym(library.handle, symbol);
    if (const char* reason = dlerror()) {
        std::string text = library.name;
        text.append(" has no ").append(symbol);
        return fail(std::move(text), Error(reason));
    }
    return address;
}

}  // namespace common
