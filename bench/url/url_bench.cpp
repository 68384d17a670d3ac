// URL parsing speed, compared in the same run with Node's parser and with the URL standard's reference
// implementation (whatwg-url) on the same inputs, and the time of megabyte inputs against the linear
// expectation. Prints rows
//   BENCH<TAB>figure<TAB>korvo<TAB>baseline<TAB>ratio<TAB>goal
//   webstd_url_bench WPT_DIR NODE NODE_BASELINE_SCRIPT REFERENCE_NODE_MODULES
#include "webstd/url.hpp"
#include "webstd/url_pattern.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <malloc.h>
#include <time.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

struct Case {
    std::string input;
    std::optional<std::string> base;
};

double best_ns(const std::function<void()>& work, int rounds) {
    double best = 1e300;
    for (int i = 0; i < rounds; ++i) {
        const auto start = Clock::now();
        work();
        best = std::min(best, std::chrono::duration<double, std::nano>(Clock::now() - start).count());
    }
    return best;
}

std::vector<Case> load_cases(const std::string& wpt_dir) {
    std::ifstream in(wpt_dir + "/urltestdata.json");
    std::vector<Case> cases;
    for (const auto& c : nlohmann::json::parse(in)) {
        if (!c.is_object()) continue;
        Case item{c["input"].get<std::string>(), std::nullopt};
        if (c.contains("base") && c["base"].is_string()) item.base = c["base"].get<std::string>();
        cases.push_back(std::move(item));
    }
    return cases;
}

double ours_ns_per_case(const std::vector<Case>& cases) {
    // Bases are parsed along with the input, as a JavaScript constructor parses its base text each time.
    std::size_t sink = 0;
    const auto round = [&] {
        for (const Case& c : cases) {
            if (c.base) {
                auto base = webstd::parse_url(*c.base);
                if (!base) {
                    ++sink;
                    continue;
                }
                auto url = webstd::parse_url(c.input, &*base);
                sink += url ? url->href().size() : 1;
            } else {
                auto url = webstd::parse_url(c.input);
                sink += url ? url->href().size() : 1;
            }
        }
    };
    for (int i = 0; i < 5; ++i) round();
    const double ns = best_ns(round, 30) / static_cast<double>(cases.size());
    if (sink == 0) std::cerr << "nothing parsed\n";
    return ns;
}

// `modules`, when not empty, makes the script time whatwg-url from that folder instead of Node's parser.
double node_ns_per_case(const std::vector<Case>& cases, const std::string& node, const std::string& script,
                        const std::string& modules = {}) {
    nlohmann::json list = nlohmann::json::array();
    for (const Case& c : cases) list.push_back({c.input, c.base ? nlohmann::json(*c.base) : nlohmann::json()});
    const auto path = std::filesystem::temp_directory_path() / ("webstd-bench-" + std::to_string(::getpid()) + ".json");
    std::ofstream(path) << list.dump();
    const std::string command = node + " " + script + " " + path.string() + (modules.empty() ? "" : " " + modules);
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    double ns = -1;
    if (pipe && std::fscanf(pipe.get(), "%lf", &ns) != 1) ns = -1;
    pipe.reset();
    std::filesystem::remove(path);
    return ns;
}

void row(const std::string& figure, double korvo, double baseline, const std::string& goal) {
    std::printf("BENCH\t%s\t%.1f\t%.1f\t%.3f\t%s\n", figure.c_str(), korvo, baseline, korvo / baseline, goal.c_str());
}

// CPU time of this thread: on a shared machine, a run of tens of milliseconds is often preempted, which
// would show up in wall time as a size effect that is not there.
double best_cpu_ns(const std::function<void()>& work, int rounds) {
    double best = 1e300;
    for (int i = 0; i < rounds; ++i) {
        timespec start{}, end{};
        ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &start);
        work();
        ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &end);
        best = std::min(best, (end.tv_sec - start.tv_sec) * 1e9 + static_cast<double>(end.tv_nsec - start.tv_nsec));
    }
    return best;
}

// CPU time of one parse of `make(size)`, at 1 MB and 2 MB: linear time means the 2 MB input takes twice as long.
void linear_rows(const std::string& what, const std::function<std::string(std::size_t)>& make,
                 const std::function<void(const std::string&)>& parse) {
    const std::string one = make(1 << 20);
    const std::string two = make(2 << 20);
    const double t1 = best_cpu_ns([&] { parse(one); }, 9) / 1e6;
    const double t2 = best_cpu_ns([&] { parse(two); }, 9) / 1e6;
    row(what + ": 2 MB input, CPU ms (baseline: twice the 1 MB time)", t2, 2 * t1, "<= 1.25");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5) {
        std::cerr << "usage: webstd_url_bench WPT_DIR NODE NODE_BASELINE_SCRIPT REFERENCE_NODE_MODULES\n";
        return 2;
    }
    // Keep freed memory in the process, as a long-running program does, so that megabyte inputs measure
    // the parser rather than the kernel handing out and zeroing fresh pages on every run.
    ::mallopt(M_MMAP_THRESHOLD, 256 << 20);
    ::mallopt(M_TRIM_THRESHOLD, 512 << 20);
    const std::vector<Case> all = load_cases(argv[1]);
    std::vector<Case> valid;
    for (const Case& c : all) {
        std::optional<webstd::Url> base;
        if (c.base) {
            auto b = webstd::parse_url(*c.base);
            if (!b) continue;
            base = std::move(*b);
        }
        if (webstd::parse_url(c.input, base ? &*base : nullptr)) valid.push_back(c);
    }
    const double node_all = node_ns_per_case(all, argv[2], argv[3]);
    const double node_valid = node_ns_per_case(valid, argv[2], argv[3]);
    const double reference_all = node_ns_per_case(all, argv[2], argv[3], argv[4]);
    if (node_all <= 0 || node_valid <= 0 || reference_all <= 0) {
        std::cerr << "the Node or whatwg-url baseline did not run\n";
        return 1;
    }
    row("URL parse: all " + std::to_string(all.size()) + " urltestdata.json inputs, ns per input (baseline: Node)",
        ours_ns_per_case(all), node_all, "< 1.00");
    row("URL parse: the " + std::to_string(valid.size()) + " inputs that parse, ns per input (baseline: Node)",
        ours_ns_per_case(valid), node_valid, "< 1.00");
    row("URL parse: all " + std::to_string(all.size()) +
            " urltestdata.json inputs, ns per input (baseline: whatwg-url)",
        ours_ns_per_case(all), reference_all, "< 1.00");

    const auto parse = [](const std::string& s) {
        if (!webstd::parse_url(s)) std::cerr << "a linear-time input did not parse\n";
    };
    linear_rows(
        "URL parse, long path", [](std::size_t n) { return "https://example.com/" + std::string(n, 'a'); }, parse);
    linear_rows(
        "URL parse, dot segments and escapes",
        [](std::size_t n) {
            std::string s = "https://example.com";
            while (s.size() < n) s += "/seg/../%2e/x y/\\";
            return s;
        },
        parse);
    linear_rows(
        "URL parse, long query and fragment",
        [](std::size_t n) {
            return "https://example.com/?" + std::string(n / 2, 'q') + "#" + std::string(n / 2, '\xC3');
        },
        [](const std::string& s) { (void)webstd::parse_url(s); });
    linear_rows(
        "URL parse, long international host",
        [](std::size_t n) {
            std::string host;
            while (host.size() < n) host += "\xC3\xA9xample.";
            return "https://" + host + "com/";
        },
        [](const std::string& s) { (void)webstd::parse_url(s); });
    linear_rows(
        "URL parse, one long label of 20,992 distinct ideographs",
        [](std::size_t n) {
            // Punycode walks the label once per distinct code point in the textbook form. (Ideographs from
            // further planes as well would push Punycode's numbers past 2^31 on a label this long.)
            std::string host;
            char32_t c = 0x4E00;
            while (host.size() < n) {
                host += static_cast<char>(0xE0 | (c >> 12));
                host += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
                host += static_cast<char>(0x80 | (c & 0x3F));
                c = c == 0x9FFF ? 0x4E00 : c + 1;
            }
            return "https://" + host + "/";
        },
        [](const std::string& s) {
            if (!webstd::parse_url(s)) std::cerr << "the long label did not parse\n";
        });
    auto pattern = webstd::UrlPattern::create("https://*.example.com/:section/*");
    linear_rows(
        "URL pattern test, long path", [](std::size_t n) { return "https://a.example.com/s/" + std::string(n, 'p'); },
        [&](const std::string& s) {
            if (!pattern->test(s)) std::cerr << "the pattern did not match\n";
        });
    return 0;
}
