/*
 * Fetches one address by HTTP GET, driving libcurl's multi-socket interface from an asio event
 * loop. http_get() builds a Transfer and runs its coroutine on a strand. curl says through
 * callbacks which sockets and which timeout it wants watched, asio waits for them, and each event
 * goes back into curl, which hands headers and body to further callbacks. Those callbacks record
 * flags, lengths and bytes in the Transfer; once the exchange is finished, run() wakes, turns that
 * state into a response or a failure, and then releases the handles. The shared state has no lock
 * because the coroutine, the waits and the callbacks run on the same strand. The remaining
 * functions build failure texts, strip user information from addresses and name status codes.
 */
#include "update/http_client.hpp"

#include <unistd.h>

#include <asio/co_spawn.hpp>
#include <asio/posix/stream_descriptor.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <algorithm>
#include <chrono>
#include <climits>
#include <map>
#include <memory>

#include "curl_library.hpp"

#ifndef KORVO_EXTRA_CA_FILE
#define KORVO_EXTRA_CA_FILE ""
#endif
#ifndef KORVO_UPDATER_VERSION
// Must be a string literal, quotes included, because default_http_options() joins it to the user
// agent prefix by literal concatenation. Left undefined by the build, the agent reads
// korvo-updater/0.
#define KORVO_UPDATER_VERSION "0"
#endif

namespace korvo::update {
namespace {

using Strand = asio::strand<asio::any_io_executor>;

// Only the text is folded to lower case, so the prefix must already be lower case or it can never
// match. The folding covers ASCII letters and does not depend on the locale.
bool iequals_prefix(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i]) return false;
    }
    return true;
}

// The end also loses CR and LF because curl passes header lines with their line ending. A bare CR
// LF line thus becomes empty, which is how on_header() recognises the end of a header block.
std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
        text.remove_suffix(1);
    return text;
}

// Accepts digits only: an empty text, a sign or an inner space gives nullopt, and so does a number
// above UINT64_MAX.
std::optional<std::uint64_t> parse_u64(std::string_view text) {
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Tests before multiplying, so value never wraps. For 18446744073709551615 the last step
        // compares 1844674407370955161 with (UINT64_MAX - 5) / 10, which is equal, and passes;
        // with a final 6 the bound drops to 1844674407370955160 and the text is refused.
        if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

// The lower bound is 1 because curl reads a connect timeout of 0 as a request for its own default,
// not as no waiting at all. The upper bound keeps the cast to long from overflowing.
long clamp_ms(std::chrono::milliseconds limit) {
    return static_cast<long>(std::clamp<std::chrono::milliseconds::rep>(limit.count(), 1, LONG_MAX));
}

using Outcome = common::expected<HttpResponse, HttpFailure>;

// One exchange: a multi handle with one easy handle, whose sockets and timer live on a strand.
class Transfer : public std::enable_shared_from_this<Transfer> {
  public:
    Transfer(const asio::any_io_executor& executor, HttpRequest request, HttpOptions options)
        : strand_(asio::make_strand(executor)),
          timer_(strand_),
          done_(strand_),
          silence_timer_(strand_),
          request_(std::move(request)),
          options_(std::move(options)) {}

    // The header list is freed here and not in cleanup(): curl keeps only a pointer to it, so it
    // has to outlive the easy handle. A non-null headers_ implies that curl_ was set, since
    // configure() runs after that.
    ~Transfer() {
        if (headers_) curl_->slist_free_all(headers_);
    }

    // Runs on the strand from start to end.
    asio::awaitable<Outcome> run() {
        auto curl = curl_library();
        if (!curl) co_return failure(HttpFailure::Stage::request, "builder error", common::describe(curl.error()));
        curl_ = *curl;
        // Keeps the object alive for as long as the coroutine frame exists, as the frame itself
        // holds only a plain this. The Transfer must therefore be owned by a shared_ptr.
        auto self = shared_from_this();
        if (options_.https_only && !iequals_prefix(request_.url, "https://")) {
            // Refused before anything is sent: not even the request line may travel in the clear.
            co_return failure(HttpFailure::Stage::request, "error sending request");
        }
        multi_ = curl_->multi_init();
        easy_ = curl_->easy_init();
        // Either handle may be null at this point; cleanup() copes with each combination, and
        // configure() is reached only when both exist.
        if (!multi_ || !easy_ || !configure()) {
            cleanup();
            co_return failure(HttpFailure::Stage::request, "builder error");
        }
        // Adding the handle makes curl ask for an immediate timeout through on_timer(), and that
        // first timeout starts the exchange. The multi callbacks must therefore be in place
        // already, which configure() sees to.
        if (curl_->multi_add_handle(multi_, easy_) != CURLM_OK) {
            cleanup();
            co_return failure(HttpFailure::Stage::request, "builder error");
        }
        added_ = true;
        // Being cancelled is the normal way for this wait to end, so its error is redirected
        // instead of thrown. finished_ decides, not the wake-up: an exchange that finished before
        // the wait began is still noticed, and on the strand nothing can slip in between the test
        // and the wait.
        while (!finished_) {
            done_.expires_at(std::chrono::steady_clock::time_point::max());
            asio::error_code ignored;
            co_await done_.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
        }
        // Must come before cleanup(), which frees the easy handle that conclude() still queries
        // for the status and the redirect count.
        auto outcome = conclude();
        cleanup();
        co_return outcome;
    }

    Strand& strand() { return strand_; }

  private:
    // What asio knows of one curl socket. The descriptor only borrows the number, so forget() has
    // to release it before a Watch is destroyed; otherwise its destructor would close a socket
    // that belongs to curl.
    struct Watch {
        explicit Watch(Strand& strand, curl_socket_t fd) : descriptor(strand, fd), fd(fd) {}
        asio::posix::stream_descriptor descriptor;
        curl_socket_t fd;
        // The latest CURL_POLL_ value curl asked for. It may change while a wait is pending, so
        // the handlers test it again when they run.
        int what = 0;
        // True while a one-shot wait for this direction is outstanding, which keeps arm() from
        // starting a second one.
        bool reading = false;
        bool writing = false;
        // Stays readable after the map entry is gone, because pending handlers share ownership of
        // the Watch. It stops a late handler from acting on a descriptor number that has since
        // been reused.
        bool removed = false;
    };

    // Sets up both handles and returns false as soon as something is refused; run() then cleans
    // up. It has to run before the easy handle is added to the multi handle.
    bool configure() {
        const auto set = [&](CURLoption option, auto value) {
            return curl_->easy_setopt(easy_, option, value) == CURLE_OK;
        };
        const char* protocols = options_.https_only ? "https" : "http,https";
        if (!request_.accept.empty()) {
            // curl copies the string, so the temporary may go away. The list is empty before this
            // call, so a null result leaves nothing behind to free.
            headers_ = curl_->slist_append(headers_, ("Accept: " + request_.accept).c_str());
            if (!headers_) return false;
        }
        // The chain stops at the first option curl rejects. Redirects are held to the same
        // protocols as the first address, so an https-only request cannot be led to plain http.
        // The low-speed pair ends a transfer that stays below min_rate for the whole window; the
        // window is at least one second because curl treats 0 as switching the check off. NOSIGNAL
        // keeps curl from using signals, which would affect the whole process.
        bool ok = set(CURLOPT_URL, request_.url.c_str()) && set(CURLOPT_HTTPGET, 1L) && set(CURLOPT_NOSIGNAL, 1L) &&
                  set(CURLOPT_PROTOCOLS_STR, protocols) && set(CURLOPT_REDIR_PROTOCOLS_STR, protocols) &&
                  set(CURLOPT_FOLLOWLOCATION, 1L) && set(CURLOPT_MAXREDIRS, 10L) &&
                  // No overall time limit: only connecting and silence are bounded (see the header).
                  set(CURLOPT_CONNECTTIMEOUT_MS, clamp_ms(options_.connect_limit)) && set(CURLOPT_TCP_KEEPALIVE, 1L) &&
                  set(CURLOPT_LOW_SPEED_LIMIT, static_cast<long>(options_.min_rate)) &&
                  set(CURLOPT_LOW_SPEED_TIME,
                      static_cast<long>(std::max<std::chrono::seconds::rep>(options_.rate_window.count(), 1))) &&
                  set(CURLOPT_TCP_KEEPIDLE, 30L) && set(CURLOPT_TCP_KEEPINTVL, 10L) &&
                  set(CURLOPT_PREREQFUNCTION, &Transfer::on_connected) && set(CURLOPT_PREREQDATA, this) &&
                  set(CURLOPT_USERAGENT, options_.user_agent.c_str()) &&
                  set(CURLOPT_SSL_VERIFYPEER, options_.accept_invalid_certs ? 0L : 1L) &&
                  set(CURLOPT_SSL_VERIFYHOST, options_.accept_invalid_hostnames ? 0L : 2L) &&
                  set(CURLOPT_WRITEFUNCTION, &Transfer::on_body) && set(CURLOPT_WRITEDATA, this) &&
                  set(CURLOPT_HEADERFUNCTION, &Transfer::on_header) && set(CURLOPT_HEADERDATA, this) &&
                  set(CURLOPT_CLOSESOCKETFUNCTION, &Transfer::on_close_socket) && set(CURLOPT_CLOSESOCKETDATA, this);
        if (headers_) ok = ok && set(CURLOPT_HTTPHEADER, headers_);
        if (!options_.extra_ca_file.empty()) {
            // The extra file goes in as the CA bundle; the system's hashed certificate directory stays
            // in use beside it, so both are trusted.
            const curl_version_info_data* info = curl_->version_info(CURLVERSION_NOW);
            ok = ok && set(CURLOPT_CAINFO, options_.extra_ca_file.c_str());
            // capath is null when curl was built without a default certificate directory, and then
            // only the file is set.
            if (info && info->capath) ok = ok && set(CURLOPT_CAPATH, info->capath);
        }
        ok = ok && curl_->multi_setopt(multi_, CURLMOPT_SOCKETFUNCTION, &Transfer::on_socket) == CURLM_OK &&
             curl_->multi_setopt(multi_, CURLMOPT_SOCKETDATA, this) == CURLM_OK &&
             curl_->multi_setopt(multi_, CURLMOPT_TIMERFUNCTION, &Transfer::on_timer) == CURLM_OK &&
             curl_->multi_setopt(multi_, CURLMOPT_TIMERDATA, this) == CURLM_OK;
        return ok;
    }

    // Puts the requested address in the text, not the one a redirect led to; http_failure()
    // removes any user information from it.
    Outcome failure(HttpFailure::Stage stage, std::string_view text) const {
        return common::unexpected(HttpFailure{stage, common::Error(http_failure(text, request_.url))});
    }
    Outcome failure(HttpFailure::Stage stage, std::string_view text, std::string cause) const {
        return common::unexpected(
            HttpFailure{stage, common::Error(http_failure(text, request_.url), common::Error(std::move(cause)))});
    }

    // Maps the recorded flags and curl's result code to the outcome. A status outside 2xx still
    // counts as a response: for a 404, on_header() stops the transfer, curl reports
    // CURLE_WRITE_ERROR, and stopped_for_status_ turns that into a response with status 404.
    Outcome conclude() {
        long status = 0;
        curl_->easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &status);
        long redirects = 0;
        curl_->easy_getinfo(easy_, CURLINFO_REDIRECT_COUNT, &redirects);
        // Tested before the result code, since refusing an oversized body also ends in
        // CURLE_WRITE_ERROR and would otherwise be reported as an ordinary body failure.
        if (too_large_) return failure(HttpFailure::Stage::too_large, "request or response body error");
        if (result_ == CURLE_OK || (result_ == CURLE_WRITE_ERROR && stopped_for_status_)) {
            HttpResponse response;
            response.status = status;
            response.content_length = content_length_;
            response.body = std::move(body_);
            return response;
        }
        // Headers of a success answer were in: whatever broke did so in its body.
        const auto stage = final_headers_ ? HttpFailure::Stage::body : HttpFailure::Stage::request;
        const char* text;
        switch (result_) {
            case CURLE_TOO_MANY_REDIRECTS:
                text = "error following redirect";
                break;
            case CURLE_UNSUPPORTED_PROTOCOL:
            case CURLE_URL_MALFORMAT:
                // Before any redirect the unusable address is the caller's own; after one it came
                // from a server's Location header.
                text = redirects > 0 ? "error following redirect" : "builder error";
                break;
            case CURLE_FAILED_INIT:
            case CURLE_NOT_BUILT_IN:
            case CURLE_UNKNOWN_OPTION:
                text = "builder error";
                break;
            case CURLE_BAD_CONTENT_ENCODING:
                text = "error decoding response body";
                break;
            default:
                text = final_headers_ ? "request or response body error" : "error sending request";
                break;
        }
        // The page gets the fixed text; what the transfer itself reported travels as the cause.
        return failure(stage, text, curl_->easy_strerror(result_));
    }

    // Does its work once; closed_ is set first so that handlers already queued return without
    // touching the freed handles. The easy handle leaves the multi handle before either is
    // destroyed, the order curl requires.
    void cleanup() {
        if (closed_) return;
        closed_ = true;
        if (multi_ && easy_ && added_) curl_->multi_remove_handle(multi_, easy_);
        if (easy_) curl_->easy_cleanup(easy_);
        if (multi_) curl_->multi_cleanup(multi_);
        easy_ = nullptr;
        multi_ = nullptr;
        timer_.cancel();
        silence_timer_.cancel();
        // Walked only after curl has shut down, because curl may call on_socket() or
        // on_close_socket() while closing and these erase entries from the same map.
        for (auto& [fd, watch] : watches_) forget(*watch);
        watches_.clear();
    }

    // Stops watching a socket without closing it: the socket is curl's.
    void forget(Watch& watch) {
        // Set before cancelling: a wait that had already completed is not undone by cancel(), and
        // its handler arrives without an error, so this flag is what stops it.
        watch.removed = true;
        asio::error_code ignored;
        watch.descriptor.cancel(ignored);
        watch.descriptor.release();
    }

    // Starts the waits that curl wants and that are not yet pending. If curl goes from reading to
    // reading and writing, the read wait stays and only a write wait is added. If it drops a
    // direction, the pending wait is left to finish and its handler then ignores the event.
    void arm(const std::shared_ptr<Watch>& watch) {
        if (watch->removed) return;
        auto self = shared_from_this();
        if ((watch->what & CURL_POLL_IN) && !watch->reading) {
            watch->reading = true;
            watch->descriptor.async_wait(asio::posix::descriptor_base::wait_read,
                                         [self, watch](const asio::error_code& error) {
                                             watch->reading = false;
                                             if (error || watch->removed || self->closed_) return;
                                             if (!(watch->what & CURL_POLL_IN)) return;
                                             self->act(watch, CURL_CSELECT_IN);
                                         });
        }
        if ((watch->what & CURL_POLL_OUT) && !watch->writing) {
            watch->writing = true;
            watch->descriptor.async_wait(asio::posix::descriptor_base::wait_write,
                                         [self, watch](const asio::error_code& error) {
                                             watch->writing = false;
                                             if (error || watch->removed || self->closed_) return;
                                             if (!(watch->what & CURL_POLL_OUT)) return;
                                             self->act(watch, CURL_CSELECT_OUT);
                                         });
        }
    }

    // Reports readiness to curl, which may run any of the callbacks below before it returns.
    // asio's waits fire once and curl calls on_socket() only when its wishes change, so the watch
    // is armed again here. Had curl removed the socket meanwhile, arm() would see removed and do
    // nothing.
    void act(const std::shared_ptr<Watch>& watch, int events) {
        int running = 0;
        curl_->multi_socket_action(multi_, watch->fd, events, &running);
        collect();
        if (!closed_) arm(watch);
    }

    // Has to follow each multi_socket_action() call, as completion is announced only through this
    // message queue. The result is copied at once because the message belongs to curl.
    void collect() {
        int pending = 0;
        while (CURLMsg* message = curl_->multi_info_read(multi_, &pending)) {
            if (message->msg == CURLMSG_DONE) {
                result_ = message->data.result;
                finished_ = true;
            }
        }
        if (finished_) {
            asio::error_code ignored;
            // Cancelling only queues the resumption of run(), so cleanup() cannot free the handles
            // while the caller is still using them.
            done_.cancel();
        }
    }

    // Silence is measured from the last byte received, or from the moment a connection (a redirect's
    // included) was up; the timer only wakes when the limit may have passed.
    void heard_from_server() { last_heard_ = std::chrono::steady_clock::now(); }

    // Sleeps until the earliest moment the limit could be reached instead of resetting the timer
    // for every chunk. With a limit of 30 s and the last byte at 20 s, the timer wakes at 30 s,
    // finds 10 s of silence and sleeps again until 50 s.
    void watch_silence() {
        silence_timer_.expires_at(last_heard_ + options_.silence_limit);
        silence_timer_.async_wait([weak = weak_from_this()](const asio::error_code& error) {
            auto transfer = weak.lock();
            if (error || !transfer || transfer->closed_ || transfer->finished_) return;
            if (std::chrono::steady_clock::now() - transfer->last_heard_ < transfer->options_.silence_limit) {
                transfer->watch_silence();
                return;
            }
            // curl knows nothing of this limit, so its own timeout code is filled in by hand and
            // conclude() treats it like any other transfer error.
            transfer->result_ = CURLE_OPERATION_TIMEDOUT;
            transfer->finished_ = true;
            transfer->done_.cancel();
        });
    }

    // curl calls this once a connection is ready and before it sends the request, again for each
    // redirect. Only the first call starts the silence timer; later ones just refresh last_heard_,
    // so a single chain of waits exists. Connecting itself is bounded by the connect timeout.
    static int on_connected(void* self_ptr, char*, char*, int, int) {
        auto* self = static_cast<Transfer*>(self_ptr);
        self->heard_from_server();
        if (!self->watching_silence_) {
            self->watching_silence_ = true;
            self->watch_silence();
        }
        return CURL_PREREQFUNC_OK;
    }

    // curl's instruction on what to wait for on a socket. The first mention of a descriptor
    // creates its Watch, later ones change it, and CURL_POLL_REMOVE drops it without closing the
    // socket.
    static int on_socket(CURL*, curl_socket_t fd, int what, void* self_ptr, void*) {
        auto* self = static_cast<Transfer*>(self_ptr);
        auto it = self->watches_.find(fd);
        if (what == CURL_POLL_REMOVE) {
            if (it != self->watches_.end()) {
                self->forget(*it->second);
                self->watches_.erase(it);
            }
            return 0;
        }
        if (it == self->watches_.end()) {
            it = self->watches_.emplace(fd, std::make_shared<Watch>(self->strand_, fd)).first;
        }
        it->second->what = what;
        self->arm(it->second);
        return 0;
    }

    // curl keeps one timeout per multi handle: a negative value cancels it and a new value
    // replaces the old one. Even a timeout of 0 goes through the timer, because curl must not be
    // called back into from within this callback. The handler holds a weak reference, so a pending
    // timeout does not keep the Transfer alive.
    static int on_timer(CURLM*, long timeout_ms, void* self_ptr) {
        auto* self = static_cast<Transfer*>(self_ptr);
        if (timeout_ms < 0) {
            self->timer_.cancel();
            return 0;
        }
        self->timer_.expires_after(std::chrono::milliseconds(timeout_ms));
        self->timer_.async_wait([weak = self->weak_from_this()](const asio::error_code& error) {
            auto transfer = weak.lock();
            if (error || !transfer || transfer->closed_) return;
            int running = 0;
            transfer->curl_->multi_socket_action(transfer->multi_, CURL_SOCKET_TIMEOUT, 0, &running);
            transfer->collect();
        });
        return 0;
    }

    // curl closes its sockets through here, so the reactor lets go of a descriptor before it is closed.
    static int on_close_socket(void* self_ptr, curl_socket_t fd) {
        auto* self = static_cast<Transfer*>(self_ptr);
        // A socket already dropped through CURL_POLL_REMOVE has no entry any more and is simply
        // closed.
        if (auto it = self->watches_.find(fd); it != self->watches_.end()) {
            self->forget(*it->second);
            self->watches_.erase(it);
        }
        return ::close(fd);
    }

    // Called once per header line, for redirects and interim answers too. Returning fewer bytes
    // than were passed makes curl abort with CURLE_WRITE_ERROR; the flag set beforehand tells
    // conclude() why.
    static std::size_t on_header(char* data, std::size_t size, std::size_t count, void* self_ptr) {
        auto* self = static_cast<Transfer*>(self_ptr);
        self->heard_from_server();
        const std::string_view line(data, size * count);
        if (line.starts_with("HTTP/")) {
            // A new response begins (after a redirect or an interim 1xx answer).
            self->content_length_.reset();
            self->has_location_ = false;
            self->final_headers_ = false;
        } else if (iequals_prefix(line, "content-length:")) {
            // The prefix is 15 characters long, so "Content-Length: 1024" leaves " 1024", which is
            // trimmed and parsed to 1024. An unreadable value counts as no announcement, and
            // on_body() still enforces the limit.
            self->content_length_ = parse_u64(trim(line.substr(15)));
        } else if (iequals_prefix(line, "location:")) {
            self->has_location_ = true;
        } else if (trim(line).empty()) {
            // The blank line ends the header block, so the status and Location are both known now.
            // A 302 with a Location is an intermediate step; a 304 without one is final and, not
            // being a success, stops the transfer.
            long status = 0;
            self->curl_->easy_getinfo(self->easy_, CURLINFO_RESPONSE_CODE, &status);
            const bool redirect = status >= 300 && status < 400 && self->has_location_;
            self->final_headers_ = status >= 200 && !redirect;
            if (self->final_headers_ && (status < 200 || status > 299)) {
                // Not a success: the body is not read.
                self->stopped_for_status_ = true;
                return 0;
            }
            // Refuses an announced oversize before any of the body is taken. A length equal to
            // max_body is still allowed.
            if (self->final_headers_ && self->content_length_ && *self->content_length_ > self->request_.max_body) {
                self->too_large_ = true;
                return 0;
            }
            if (self->final_headers_ && self->request_.keep_body && self->content_length_) {
                // Room for the announced body up front, so a large archive is not copied while it grows.
                try {
                    self->body_.reserve(
                        static_cast<std::size_t>(std::min<std::uint64_t>(*self->content_length_, SIZE_MAX / 2)));
                } catch (const std::exception&) {
                    // An announced length that cannot be reserved is only a hint; the body grows as it comes.
                }
            }
        }
        return size * count;
    }

    // Takes one piece of the body: it is counted, stored if wanted, offered to the sink and only
    // then reported as progress. Exceptions are caught here because they must not unwind through
    // curl's C code.
    static std::size_t on_body(char* data, std::size_t size, std::size_t count, void* self_ptr) {
        auto* self = static_cast<Transfer*>(self_ptr);
        const std::size_t length = size * count;
        self->heard_from_server();
        // Written as a subtraction so that no sum can overflow; received_ never exceeds max_body,
        // so the difference does not wrap either. With a limit of 100 and 90 received, a piece of
        // 20 exceeds the remaining 10 and is refused whole.
        if (length > self->request_.max_body - self->received_) {
            self->too_large_ = true;
            return 0;
        }
        self->received_ += length;
        try {
            if (self->request_.keep_body) self->body_.insert(self->body_.end(), data, data + length);
            if (self->request_.sink &&
                !self->request_.sink(std::span(reinterpret_cast<const std::uint8_t*>(data), length))) {
                return 0;  // the exchange fails with a body error
            }
            // Receives the size of this piece, not the running total, along with the announced
            // length if there was one.
            if (self->request_.on_chunk) self->request_.on_chunk(length, self->content_length_);
        } catch (const std::exception&) {
            return 0;  // the exchange fails with a body error
        }
        return length;
    }

    // Declared ahead of the timers because they are constructed from it, and members are
    // initialised in order of declaration.
    Strand strand_;
    asio::steady_timer timer_;
    asio::steady_timer done_;  // expires never; cancelled when the exchange is over
    asio::steady_timer silence_timer_;
    std::chrono::steady_clock::time_point last_heard_;
    bool watching_silence_ = false;
    HttpRequest request_;
    HttpOptions options_;
    const CurlLibrary* curl_ = nullptr;  // set when the exchange starts
    CURLM* multi_ = nullptr;
    CURL* easy_ = nullptr;
    curl_slist* headers_ = nullptr;
    std::map<curl_socket_t, std::shared_ptr<Watch>> watches_;
    bool added_ = false;
    bool finished_ = false;
    bool closed_ = false;
    CURLcode result_ = CURLE_OK;
    // True only after the blank line of an answer that is neither interim nor a redirect with a
    // Location. It separates failures of the request from failures of the body.
    bool final_headers_ = false;
    bool has_location_ = false;
    bool stopped_for_status_ = false;
    bool too_large_ = false;
    std::uint64_t received_ = 0;
    std::optional<std::uint64_t> content_length_;
    std::vector<std::uint8_t> body_;
};

}  // namespace

HttpOptions default_http_options() {
    HttpOptions options;
    options.user_agent = "korvo-updater/" KORVO_UPDATER_VERSION;
    options.extra_ca_file = KORVO_EXTRA_CA_FILE;
    return options;
}

// The coroutine runs on the Transfer's strand, so the sink and on_chunk callbacks are called
// there, while the caller resumes on its own executor. Callers must check the status, since an
// answer such as 404 arrives as a value and not as an HttpFailure.
asio::awaitable<common::expected<HttpResponse, HttpFailure>> http_get(HttpRequest request, HttpOptions options) {
    auto executor = co_await asio::this_coro::executor;
    auto transfer = std::make_shared<Transfer>(executor, std::move(request), std::move(options));
    co_return co_await asio::co_spawn(transfer->strand(), transfer->run(), asio::use_awaitable);
}

std::string http_failure(std::string_view text, std::string_view url) {
    std::string out(text);
    out.append(" for url (").append(address_for_display(url)).append(")");
    return out;
}

std::string address_for_display(std::string_view url) {
    // The authority runs from after "//" to the first "/", "?", "#" or backslash; user information ends at its
    // last "@". The address need not parse: a text about a broken address is redacted as well.
    const auto scheme_end = url.find("://");
    if (scheme_end == std::string_view::npos) return std::string(url);
    const auto authority = scheme_end + 3;
    // find_first_of() gives npos when nothing follows the authority; min() turns that into the end
    // of the text.
    const auto authority_end = std::min(url.find_first_of("/?#\\", authority), url.size());
    const auto at = url.substr(authority, authority_end - authority).rfind('@');
    if (at == std::string_view::npos) return std::string(url);
    std::string out(url.substr(0, authority));
    out.append(url.substr(authority + at + 1));
    return out;
}

// The views point to string literals and stay valid for the whole run of the program. A code
// without an entry, such as 306, gives an empty view, so callers need to handle a missing phrase.
std::string_view reason_phrase(long status) {
    switch (status) {
        case 100:
            return "Continue";
        case 101:
            return "Switching Protocols";
        case 102:
            return "Processing";
        case 103:
            return "Early Hints";
        case 200:
            return "OK";
        case 201:
            return "Created";
        case 202:
            return "Accepted";
        case 203:
            return "Non-Authoritative Information";
        case 204:
            return "No Content";
        case 205:
            return "Reset Content";
        case 206:
            return "Partial Content";
        case 207:
            return "Multi-Status";
        case 208:
            return "Already Reported";
        case 226:
            return "IM Used";
        case 300:
            return "Multiple Choices";
        case 301:
            return "Moved Permanently";
        case 302:
            return "Found";
        case 303:
            return "See Other";
        case 304:
            return "Not Modified";
        case 305:
            return "Use Proxy";
        case 307:
            return "Temporary Redirect";
        case 308:
            return "Permanent Redirect";
        case 400:
            return "Bad Request";
        case 401:
            return "Unauthorized";
        case 402:
            return "Payment Required";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 405:
            return "Method Not Allowed";
        case 406:
            return "Not Acceptable";
        case 407:
            return "Proxy Authentication Required";
        case 408:
            return "Request Timeout";
        case 409:
            return "Conflict";
        case 410:
            return "Gone";
        case 411:
            return "Length Required";
        case 412:
            return "Precondition Failed";
        case 413:
            return "Payload Too Large";
        case 414:
            return "URI Too Long";
        case 415:
            return "Unsupported Media Type";
        case 416:
            return "Range Not Satisfiable";
        case 417:
            return "Expectation Failed";
        case 418:
            return "I'm a teapot";
        case 421:
            return "Misdirected Request";
        case 422:
            return "Unprocessable Entity";
        case 423:
            return "Locked";
        case 424:
            return "Failed Dependency";
        case 425:
            return "Too Early";
        case 426:
            return "Upgrade Required";
        case 428:
            return "Precondition Required";
        case 429:
            return "Too Many Requests";
        case 431:
            return "Request Header Fields Too Large";
        case 451:
            return "Unavailable For Legal Reasons";
        case 500:
            return "Internal Server Error";
        case 501:
            return "Not Implemented";
        case 502:
            return "Bad Gateway";
        case 503:
            return "Service Unavailable";
        case 504:
            return "Gateway Timeout";
        case 505:
            return "HTTP Version Not Supported";
        case 506:
            return "Variant Also Negotiates";
        case 507:
            return "Insufficient Storage";
        case 508:
            return "Loop Detected";
        case 510:
            return "Not Extended";
        case 511:
            return "Network Authentication Required";
        default:
            return "";
    }
}

}  // namespace korvo::update
