/*
 * Loads libcurl at run time, runs its global initialisation and gives the HTTP client a table of
 * function pointers. The opening function binds the symbols first, as the initialiser is itself
 * one of them, and only then calls it. The public function runs all this once and shares the
 * resulting table, so a caller that holds the pointer can create handles at once.
 */
#include "curl_library.hpp"

#include <string>

#include "common/shared_library.hpp"

namespace korvo::update {
namespace {

common::result<CurlLibrary> open_curl() {
    auto library = common::open_shared_library(KORVO_CURL_SONAME);
    if (!library) return common::fail(library.error());
    CurlLibrary curl;
    // Kept out of the table because it is called only here, as part of opening the library.
    decltype(&::curl_global_init) global_init = nullptr;
    auto bound = common::all_bound({
        common::bind_function(*library, "curl_global_init", global_init),
        common::bind_function(*library, "curl_easy_init", curl.easy_init),
        common::bind_function(*library, "curl_easy_setopt", curl.easy_setopt),
        common::bind_function(*library, "curl_easy_getinfo", curl.easy_getinfo),
        common::bind_function(*library, "curl_easy_strerror", curl.easy_strerror),
        common::bind_function(*library, "curl_easy_cleanup", curl.easy_cleanup),
        common::bind_function(*library, "curl_multi_init", curl.multi_init),
        common::bind_function(*library, "curl_multi_setopt", curl.multi_setopt),
        common::bind_function(*library, "curl_multi_add_handle", curl.multi_add_handle),
        common::bind_function(*library, "curl_multi_remove_handle", curl.multi_remove_handle),
        common::bind_function(*library, "curl_multi_socket_action", curl.multi_socket_action),
        common::bind_function(*library, "curl_multi_info_read", curl.multi_info_read),
        common::bind_function(*library, "curl_multi_cleanup", curl.multi_cleanup),
        common::bind_function(*library, "curl_slist_append", curl.slist_append),
        common::bind_function(*library, "curl_slist_free_all", curl.slist_free_all),
        common::bind_function(*library, "curl_version_info", curl.version_info),
    });
    // Must come before the call below, which would otherwise go through a pointer that may still
    // be null.
    if (!bound) return common::fail(bound.error());
    // Not thread-safe: the caller's once-only initialisation runs it on one thread.
    if (const CURLcode code = global_init(CURL_GLOBAL_DEFAULT); code != CURLE_OK) {
        // curl_easy_strerror only maps a code to a text, so it can be used although the
        // initialisation failed.
        std::string cause = "curl_global_init: ";
        cause.append(curl.easy_strerror(code));
        // The soname macro must be a string literal, as it is joined to the text before it at
        // compile time.
        return common::fail("cannot initialise " KORVO_CURL_SONAME, common::Error(std::move(cause)));
    }
    return curl;
}

}  // namespace

common::result<const CurlLibrary*> curl_library() { return common::opened_once<CurlLibrary, open_curl>(); }

}  // namespace korvo::update
