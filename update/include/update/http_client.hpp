#pragma once
// The updater's HTTP client: one GET per call on a fresh libcurl handle, driven by the async runtime
// through curl's multi-socket interface, so waiting for the network holds no thread.
//
// TLS is verified against the system's certificate store, plus `extra_ca_file` when it is set;
// redirects are followed (at most 10); only https is spoken unless `https_only` is off; proxies apply
// as libcurl's defaults say. There is no overall time limit (a large archive on a slow link must
// still arrive), but an exchange gives up when connecting takes longer than `connect_limit`, when
// no byte arrives for `silence_limit`, or when fewer than `min_rate` bytes per second arrive on
// average over `rate_window` (a server dripping a byte now and then is as good as silent); TCP
// keepalive is on.
// Failure texts: "builder error", "error sending request", "error following redirect",
// "request or response body error", "error decoding response body", each + " for url ({})".
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <asio/awaitable.hpp>

#include "common/error.hpp"
#include "common/expected.hpp"

namespace korvo::update {

struct HttpOptions {
    std::string user_agent;
    std::string extra_ca_file;  // PEM certificates trusted besides the system's; empty for none
    bool accept_invalid_certs = false;
    bool accept_invalid_hostnames = false;
    bool https_only = true;  // every address, redirects included, must be https
    // 30 s in every shipped build; tests shorten them so that a stalled server costs them little.
    std::chrono::milliseconds connect_limit{30'000};  // TCP and TLS handshakes of one connection
    std::chrono::milliseconds silence_limit{30'000};  // no byte received, once connected
    std::uint32_t min_rate = 1024;                    // bytes per second, averaged over `rate_window`
    std::chrono::seconds rate_window{60};
};

// The options every updater request uses in this build: the compiled-in extra CA file (development
// builds only) and our own User-Agent product token.
HttpOptions default_http_options();

struct HttpRequest {
    std::string url;
    std::string accept;  // the Accept header's value
    // Called after every received body chunk of a success response: the chunk's length and the
    // announced total length, if any.
    std::function<void(std::size_t chunk, std::optional<std::uint64_t> total)> on_chunk{};
    // Whether the body of a success response is kept in HttpResponse::body.
    bool keep_body = true;
    // Given every body chunk of a success response; returning false ends the exchange with a body
    // failure (the sink keeps its own reason).
    std::function<bool(std::span<const std::uint8_t> chunk)> sink{};
    // The most body bytes a success response may have, announced or received.
    std::uint64_t max_body = UINT64_MAX;
};

struct HttpResponse {
    long status = 0;
    std::optional<std::uint64_t> content_length;  // from Content-Length, when it is a u64 number
    std::vector<std::uint8_t> body;               // success responses only; other bodies are not read
};

struct HttpFailure {
    enum class Stage {
        request,   // no success answer arrived: building, connecting, TLS, redirects, status line, headers
        body,      // a success answer's body broke off, stalled or could not be kept
        too_large  // a success answer's body is, or was announced, longer than `max_body`
    };
    Stage stage = Stage::request;
    // The HTTP client's text, with the request's address; its cause, what the transfer itself reported.
    common::Error error{};
};

// The body of a response with a status outside 200..299 is not read: the exchange stops once its
// headers are in, and the response comes back with its status.
asio::awaitable<common::expected<HttpResponse, HttpFailure>> http_get(HttpRequest request, HttpOptions options);

// "{text} for url ({url})", the address without user information.
std::string http_failure(std::string_view text, std::string_view url);

// The address as texts and logs may show it: any user name and password ("https://user:secret@host/")
// are left out ("https://host/").
std::string address_for_display(std::string_view url);

// The standard reason phrase of a status code ("Not Found"), or "" for a code without one.
std::string_view reason_phrase(long status);

}  // namespace korvo::update
