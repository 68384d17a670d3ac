#pragma once
// Opening a system library when it is first needed instead of linking it: every library a program links
// is loaded, relocated and initialised before main runs, and what only an occasional path uses (the
// updater's network, archive and signature libraries) would otherwise delay every start.
#include <initializer_list>
#include <string>

#include "common/expected.hpp"

namespace common {

// An opened library. It stays loaded until the process ends: the functions taken from it may be held
// anywhere.
struct SharedLibrary {
    std::string name;
    void* handle = nullptr;
};

// Opens the library by its file name as the loader looks it up (its soname, such as "libz.so.1"), with
// its symbols kept to itself. Fails with "cannot load {name}" and the loader's reason as the cause.
result<SharedLibrary> open_shared_library(const std::string& name);

// The address of `symbol` in the library. Fails with "{name} has no {symbol}" and the loader's reason.
result<void*> library_symbol(const SharedLibrary& library, const char* symbol);

// Sets `function` to the library's function `symbol`, whose type the caller's declaration gives.
template <typename Function>
result<void> bind_function(const SharedLibrary& library, const char* symbol, Function*& function) {
    auto address = library_symbol(library, symbol);
    if (!address) return fail(address.error());
    // The loader hands out functions as object pointers; POSIX guarantees the round trip.
    function = reinterpret_cast<Function*>(*address);  // NOLINT(cppcoreguidelines-pro-type-reinterpret-cast)
    return {};
}

// The outcome of `open` (opening a library and taking its functions), run once per process: later calls
// return the first outcome, whichever thread asks first.
template <typename Library, result<Library> (*open)()>
result<const Library*> opened_once() {
    static const result<Library> opened = open();
    if (!opened) return fail(opened.error());
    return &*opened;
}

// The first failure among the outcomes of binding a library's functions, or success when there is none.
inline result<void> all_bound(std::initializer_list<result<void>> outcomes) {
    for (const auto& outcome : outcomes) {
        if (!outcome) return fail(outcome.error());
    }
    return {};
}

}  // namespace common
