/*
 * Lets a C++ test drive the page of the running application and measure what that costs. Page work
 * is asynchronous, so a script sent through Driver::eval only starts it and leaves the result in a
 * window global, which the C++ side polls as JSON text until it is there or a time limit passes.
 * install_load_driver has to succeed in the current page before run_burst, which calls functions
 * that script defines. Process figures come from parsing /proc, and the two fixture classes own
 * temporary paths named after this process's pid.
 */
#include "hardening_support.hpp"

#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

namespace hardening {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The page side of the load tests. Lateness is measured between consecutive ticks, so a tick that
// is late once does not make every later one look late too.
constexpr const char* load_driver_script = R"JS((() => {
  if (window.__hardening) return true;
  const invoke = window.__KORVO_IPC__.invoke;
  const h = window.__hardening = { maxLate: 0, ticks: 0, bursts: {} };
  let last = performance.now();
  setInterval(() => {
    const now = performance.now();
    const late = now - last - 10;
    if (late > h.maxLate) h.maxLate = late;
    last = now;
    h.ticks++;
  }, 10);
  h.burst = (name, specs, count, slice) => {
    const expected = specs.map(s => s.expect);
    const b = h.bursts[name] = { count, settled: 0, counts: new Uint8Array(count), unexpected: 0, firstUnexpected: [],
                                 sendMs: 0, totalMs: 0, maxLate: 0, ticks: 0, done: false };
    h.maxLate = 0; h.ticks = 0; last = performance.now();
    const t0 = performance.now();
    const answer = (i, text) => {
      b.counts[i]++;
      if (text !== expected[i % specs.length]) {
        b.unexpected++;
        if (b.firstUnexpected.length < 5) b.firstUnexpected.push({ i, got: text.slice(0, 300), expected: expected[i % specs.length] });
      }
      if (++b.settled === count) {
        b.totalMs = performance.now() - t0;
        b.maxLate = h.maxLate;
        b.ticks = h.ticks;
        b.done = true;
      }
    };
    const one = i => {
      const s = specs[i % specs.length];
      invoke(s.command, s.args).then(v => answer(i, JSON.stringify({ ok: v === undefined ? null : v })),
                                     e => answer(i, JSON.stringify({ err: e })));
    };
    let next = 0;
    const send = () => {
      const end = Math.min(count, next + slice);
      for (; next < end; next++) one(next);
      if (next < count) setTimeout(send, 0);
      else b.sendMs = performance.now() - t0;
    };
    send();
    return true;
  };
  h.forget = name => { delete h.bursts[name]; return true; };
  h.report = name => {
    const b = h.bursts[name];
    let once = 0, twice = 0;
    for (const c of b.counts) { if (c === 1) once++; else if (c > 1) twice++; }
    return JSON.stringify({ calls: b.count, settled: b.settled, once, twice, unexpected: b.unexpected,
                            firstUnexpected: b.firstUnexpected, sendMs: b.sendMs, totalMs: b.totalMs,
                            maxLate: b.done ? b.maxLate : h.maxLate, ticks: b.done ? b.ticks : h.ticks, done: b.done });
  };
  return true;
})())JS";

// Gives null when the evaluation failed and a discarded value when the text is not JSON. Neither
// case throws, so polling loops can simply try again.
json read_json_text(const common::result<std::string>& text) {
    if (!text) return json();
    // evaluate_script gives the script's value as JSON text; our values are JSON texts themselves.
    json outer = json::parse(*text, nullptr, false);
    // A script returning JSON.stringify({ok: 1}) arrives as a quoted string: the first parse
    // yields the text {"ok":1}, the second the object. A script that returns a plain boolean or
    // number needs only the first.
    if (outer.is_string()) return json::parse(outer.get<std::string>(), nullptr, false);
    return outer;
}

std::optional<pid_t> parent_of(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // "pid (comm) state ppid ...": comm may hold blanks and parentheses, so read after the last ')'.
    auto close = text.rfind(')');
    // A process that has already gone leaves the text empty, which ends here too. For "42 (a) b) S
    // 7" the rest is " S 7", giving parent 7.
    if (close == std::string::npos) return std::nullopt;
    std::istringstream rest(text.substr(close + 1));
    std::string state;
    pid_t parent = 0;
    if (!(rest >> state >> parent)) return std::nullopt;
    return parent;
}

bool descends_from(pid_t pid, pid_t ancestor) {
    // The walk is capped at eight parents, so it ends even if processes come and go meanwhile. The
    // pid itself is not compared with the ancestor, only its parents are.
    for (int depth = 0; depth < 8; ++depth) {
        auto parent = parent_of(pid);
        if (!parent || *parent <= 1) return false;
        if (*parent == ancestor) return true;
        pid = *parent;
    }
    return false;
}

}  // namespace

json call_js(apptest::Driver& d, const std::string& command, const std::string& args_js) {
    // Dumping the name as JSON makes it a quoted, escaped script literal, while args_js is pasted
    // in as script unchanged.
    return call_named_js(d, json(command).dump(), args_js);
}

json call_named_js(apptest::Driver& d, const std::string& command_js, const std::string& args_js) {
    const std::string& command = command_js;
    // Each call gets its own slot, so a late reply to a call that timed out cannot be taken for
    // the answer to a later one.
    static int next = 0;
    const std::string slot = "window.__hardeningCall" + std::to_string(++next);
    // The slot is null until the promise settles, which is what the polling below tests. An
    // undefined result is stored as null because JSON.stringify would drop the key and leave {}.
    // The closing "true" gives the evaluation a plain value instead of a promise.
    const std::string start = slot + " = null; window.__KORVO_IPC__.invoke(" + command_js + ", " + args_js +
                              ").then(v => " + slot + " = {ok: v === undefined ? null : v}, e => " + slot +
                              " = {err: e}); true";
    EXPECT_TRUE(d.eval(start)) << command;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (std::chrono::steady_clock::now() < limit) {
        json value = read_json_text(d.eval("JSON.stringify(" + slot + ")"));
        if (!value.is_null() && !value.is_discarded()) return value;
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    // The failure is recorded without stopping the test, and the caller gets null, which has
    // neither "ok" nor "err".
    ADD_FAILURE() << command << " never settled";
    return json();
}

bool install_load_driver(apptest::Driver& d) {
    auto installed = d.eval(load_driver_script);
    // The script also returns true when the driver is already there, so installing twice keeps the
    // existing bursts and timer.
    return installed && *installed == "true";
}

// Needs a positive count and slice and at least one spec. Call i uses spec i % specs.size(), and
// the page sends slice calls at a time: count 10 with slice 4 goes out as 4, 4 and 2, with a zero
// timeout between them so that the page's timer can run.
BurstOutcome run_burst(apptest::Driver& d, const std::string& name, const json& specs, long count, long slice,
                       std::chrono::seconds limit) {
    const std::string start = "window.__hardening.burst(" + json(name).dump() + ", " + specs.dump() + ", " +
                              std::to_string(count) + ", " + std::to_string(slice) + ")";
    EXPECT_TRUE(d.eval(start)) << name;
    const std::string report = "window.__hardening.report(" + json(name).dump() + ")";
    const auto deadline = std::chrono::steady_clock::now() + limit;
    json seen;
    // The times are taken in the page, so this polling interval does not blur them. Running into
    // the limit is not recorded as a failure here: the outcome then shows fewer settled than
    // calls.
    do {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        seen = read_json_text(d.eval(report));
    } while ((!seen.is_object() || !seen["done"].get<bool>()) && std::chrono::steady_clock::now() < deadline);
    BurstOutcome outcome;
    if (!seen.is_object()) return outcome;
    // A reply that came twice would show up after the last first one: look once more a little later.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    // The page froze total time, lateness and ticks when the burst finished, so the extra wait
    // changes only the reply counts.
    seen = read_json_text(d.eval(report));
    // The page keeps every reply of the burst until told to drop them; kept, they would count as
    // memory the next burst left behind.
    EXPECT_TRUE(d.eval("window.__hardening.forget(" + json(name).dump() + ")")) << name;
    if (!seen.is_object()) return outcome;
    // Matching settled and calls is not enough: three calls answered 2, 1 and 0 times also give
    // settled 3, but answered_once 1 and answered_twice 1.
    outcome.calls = seen["calls"];
    outcome.settled = seen["settled"];
    outcome.answered_once = seen["once"];
    outcome.answered_twice = seen["twice"];
    outcome.unexpected = seen["unexpected"];
    outcome.first_unexpected = seen["firstUnexpected"];
    outcome.send_ms = seen["sendMs"];
    outcome.total_ms = seen["totalMs"];
    outcome.max_lateness_ms = seen["maxLate"];
    outcome.ticks = seen["ticks"];
    return outcome;
}

double cpu_seconds_of(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto close = text.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream rest(text.substr(close + 1));
    // After the name: state, then fields 4 to 13, then utime and stime (fields 14 and 15).
    std::string field;
    // Eleven reads, for i from 3 to 13, leave the stream just before field 14.
    for (int i = 3; i <= 13; ++i) rest >> field;
    unsigned long long user = 0, system = 0;
    rest >> user >> system;
    // The counters are clock ticks since the process started: 250 + 50 at 100 ticks a second is
    // 3.0. Load over a period is the difference of two readings.
    return static_cast<double>(user + system) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

long resident_kib(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line)) {
        // stol skips the blanks after the colon and stops at the unit, so "VmRSS:   1234 kB" gives
        // 1234.
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    }
    return 0;
}

std::optional<pid_t> web_process() {
    const pid_t self = ::getpid();
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        // Skips entries such as "self", so stoi below sees digits only.
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream comm(entry.path() / "comm");
        std::string command;
        std::getline(comm, command);
        // The kernel keeps 15 characters of the name.
        if (command != "WebKitWebProces") continue;
        const pid_t pid = std::stoi(name);
        // The name alone could match a web process of another application on the same machine. The
        // first match in directory order is returned.
        if (descends_from(pid, self)) return pid;
    }
    return std::nullopt;
}

GrantedNotificationState::GrantedNotificationState(const std::string& bundle_identifier) {
    // The pid keeps test processes running side by side apart; a directory left by an earlier
    // process with the same pid is cleared first.
    home_ = fs::temp_directory_path() / ("korvo-hardening-state-" + std::to_string(::getpid()));
    fs::remove_all(home_);
    fs::create_directories(home_ / "notification-center");
    // The centre's own file: the user has allowed notifications, nothing is pending.
    json state = {{"bundles", {{bundle_identifier, {{"authorizationStatus", 2}, {"pending", json::array()}}}}}};
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // environment points to it.
    std::ofstream(home_ / "notification-center" / "state.json") << state.dump();
    ::setenv("XDG_STATE_HOME", home_.c_str(), 1);
}

GrantedNotificationState::~GrantedNotificationState() {
    std::error_code ignored;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    fs::remove_all(home_, ignored);
}

ManifestServer::ManifestServer(const std::string& version) {
    count_file_ = fs::temp_directory_path() / ("korvo-hardening-manifest-" + std::to_string(::getpid()));
    // An old file would add its lines to requests(), so it goes before the server starts.
    fs::remove(count_file_);
    const std::string secrets = HARDENING_DEV_SECRETS;
    server_.emplace("the manifest server", HARDENING_MANIFEST_SERVER,
                    std::vector<std::string>{secrets + "/server.crt", secrets + "/server.key", "8444", version,
                                             count_file_.string()});
}

ManifestServer::~ManifestServer() {
    // The server is destroyed before its count file is removed, as it was given that path to write
    // to.
    server_.reset();
    std::error_code ignored;
    fs::remove(count_file_, ignored);
}

long ManifestServer::requests() const {
    // While the file does not exist the stream fails to open and the count is 0.
    std::ifstream in(count_file_);
    long lines = 0;
    std::string line;
    while (std::getline(in, line)) ++lines;
    return lines;
}

}  // namespace hardening
