// Download + verify + install of one 100 MB release from the loopback HTTPS server: the updater
// against `curl`, `minisign -V` and `tar -xzf` run one after another on the same release, and the
// updater's peak memory against the archive's size plus 32 MiB. Each side runs five times,
// alternating; the medians are compared. Prints
//   BENCH<TAB>figure<TAB>korvo<TAB>baseline<TAB>ratio<TAB>goal
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>

#include "support.hpp"

extern char** environ;

namespace {

using namespace korvo::update::testing;
using Clock = std::chrono::steady_clock;

struct Run {
    double seconds;
    long peak_kib;
};

Run timed(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const auto start = Clock::now();
    pid_t pid;
    if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) {
        std::fprintf(stderr, "could not start %s\n", args[0]);
        std::exit(1);
    }
    int status;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "%s failed\n", args[0]);
        std::exit(1);
    }
    return {seconds, usage.ru_maxrss};
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main() {
    TempDir work;
    const fs::path release = work / "release";
    const fs::path app = release / "Korvo.app";
    make_bundle(release, "0.3.0");
    // 100 MB of content that gzip cannot shrink, as compiled code and media mostly are, in 20 files.
    std::mt19937_64 random(7);
    std::string chunk(5 * 1000 * 1000, '\0');
    for (int i = 0; i < 20; ++i) {
        for (std::size_t j = 0; j + 8 <= chunk.size(); j += 8) {
            const std::uint64_t value = random();
            std::memcpy(chunk.data() + j, &value, 8);
        }
        write_file(app / "Contents" / "Resources" / ("blob-" + std::to_string(i)), chunk);
    }
    make_archive(release, "Korvo.app", work / "release.tar.gz");
    const auto archive_size = fs::file_size(work / "release.tar.gz");
    MinisignKey key(work / "key");
    key.sign(work / "release.tar.gz");
    const fs::path signature = work / "release.tar.gz.minisig";

    UpdateServer server(work.path());
    const std::string url = server.base_url() + "/release.tar.gz";
    const std::string ca = test_ca().ca_cert.string();
    fs::create_directories(work / "tmp");

    std::vector<double> korvo_times, baseline_times;
    long korvo_peak_kib = 0;
    for (int round = 0; round < 5; ++round) {
        const fs::path installed = make_bundle(work / "Applications", "0.2.1");
        const Run korvo = timed({KORVO_UPDATE_BENCH_RUN, url, signature.string(), (work / "key" / "key.pub").string(),
                                 ca, installed.string(), (work / "tmp").string()});
        korvo_times.push_back(korvo.seconds);
        korvo_peak_kib = std::max(korvo_peak_kib, korvo.peak_kib);
        fs::remove_all(work / "Applications");

        const fs::path target = work / "baseline";
        fs::create_directories(target);
        const std::string w = work.path().string();
        const Run baseline =
            timed({"/bin/sh", "-c",
                   "curl -sSf --cacert '" + ca + "' -o '" + w + "/download.tar.gz' '" + url + "' && minisign -Vq -p '" +
                       w + "/key/key.pub' -m '" + w + "/download.tar.gz' -x '" + signature.string() +
                       "' && tar -xzf '" + w + "/download.tar.gz' -C '" + target.string() + "'"});
        baseline_times.push_back(baseline.seconds);
        fs::remove_all(target);
        fs::remove(work / "download.tar.gz");
    }

    const double korvo = median(korvo_times), baseline = median(baseline_times);
    std::printf(
        "BENCH\tupdate: download+verify+install of a %.0f MB release (s)\t%.3f\t%.3f\t%.2f\tratio <= 1.00 "
        "(baseline: curl, minisign -V, tar -xzf in turn)\n",
        archive_size / 1e6, korvo, baseline, korvo / baseline);
    const double peak_mib = korvo_peak_kib / 1024.0;
    const double limit_mib = archive_size / 1048576.0 + 32;
    std::printf(
        "BENCH\tupdate: peak memory of the updating process (MiB)\t%.1f\t%.1f\t%.2f\tratio <= 1.00 "
        "(baseline: archive size + 32 MiB)\n",
        peak_mib, limit_mib, peak_mib / limit_mib);
    return 0;
}
