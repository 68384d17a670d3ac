#pragma once
// libcurl, opened the first time the updater sends a request rather than linked: it and the TLS and
// directory-service libraries it brings would be loaded and initialised at every start of the app.
#include <curl/curl.h>

#include "common/expected.hpp"

namespace korvo::update {

// The functions the HTTP client uses, named as in libcurl without its prefix.
struct CurlLibrary {
    decltype(&::curl_easy_init) easy_init = nullptr;
    decltype(&::curl_easy_setopt) easy_setopt = nullptr;
    decltype(&::curl_easy_getinfo) easy_getinfo = nullptr;
    decltype(&::curl_easy_strerror) easy_strerror = nullptr;
    decltype(&::curl_easy_cleanup) easy_cleanup = nullptr;
    decltype(&::curl_multi_init) multi_init = nullptr;
    decltype(&::curl_multi_setopt) multi_setopt = nullptr;
    decltype(&::curl_multi_add_handle) multi_add_handle = nullptr;
    decltype(&::curl_multi_remove_handle) multi_remove_handle = nullptr;
    decltype(&::curl_multi_socket_action) multi_socket_action = nullptr;
    decltype(&::curl_multi_info_read) multi_info_read = nullptr;
    decltype(&::curl_multi_cleanup) multi_cleanup = nullptr;
    decltype(&::curl_slist_append) slist_append = nullptr;
    decltype(&::curl_slist_free_all) slist_free_all = nullptr;
    decltype(&::curl_version_info) version_info = nullptr;
};

// The library, opened and globally initialised once per process; later calls return the first outcome.
// Fails with "cannot load {soname}" or "{soname} has no {function}", the loader's reason as the cause.
common::result<const CurlLibrary*> curl_library();

}  // namespace korvo::update
