// Download + verify + install of releases of about 10, 100 and 400 MB from the loopback HTTPS server:
// the updater against `curl`, `minisign -V` and `tar -xzf` run one after another on the same release,
// and how far the updating process's peak memory grows with the release. The growth is the runner's
// peak memory for the release less its peak for a release of a few kilobytes (same process, same
// libraries, same TLS set-up). Each side runs several times, alternating; the medians are compared.
// Prints
//   BENCH<TAB>figure<TAB>korvo<TAB>baseline<TAB>ratio<TAB>goal
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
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

// A signed release in `dir`/<name>.tar.gz whose bundle holds `megabytes` MB of content that gzip
// cannot shrink, as compiled code and media mostly are, in files of 5 MB.
fs::path make_release(const fs::path& dir, const std::string& name, int megabytes, const MinisignKey& key) {
    const fs::path release = dir / ("release-" + name);
    const fs::path app = release / "Korvo.app";
    make_bundle(release, "0.3.0");
    std::mt19937_64 random(7);
    std::string chunk(5 * 1000 * 1000, '\0');
    for (int i = 0; i * 5 < megabytes; ++i) {
        for (std::size_t j = 0; j + 8 <= chunk.size(); j += 8) {
            const std::uint64_t value = random();
            std::memcpy(chunk.data() + j, &value, 8);
        }
        write_file(app / "Contents" / "Resources" / ("blob-" + std::to_string(i)), chunk);
    }
    fs::path archive = dir / (name + ".tar.gz");
    make_archive(release, "Korvo.app", archive);
    fs::remove_all(release);
    key.sign(archive);
    return archive;
}

}  // namespace

int main() {
    TempDir work;
    MinisignKey key(work / "key");
    UpdateServer server(work.path());
    const std::string ca = test_ca().ca_cert.string();
    const std::string w = work.path().string();
    fs::create_directories(work / "tmp");

    const auto install_with_korvo = [&](const fs::path& archive) {
        const fs::path installed = make_bundle(work / "Applications", "0.2.1");
        const Run run = timed({KORVO_UPDATE_BENCH_RUN, server.base_url() + "/" + archive.filename().string(),
                               archive.string() + ".minisig", (work / "key" / "key.pub").string(), ca,
                               installed.string(), (work / "tmp").string()});
        fs::remove_all(work / "Applications");
        return run;
    };

    const fs::path tiny = make_release(work.path(), "tiny", 0, key);
    long tiny_peak_kib = 0;
    for (int round = 0; round < 3; ++round) tiny_peak_kib = std::max(tiny_peak_kib, install_with_korvo(tiny).peak_kib);

    for (const int megabytes : {10, 100, 400}) {
        const std::string name = std::to_string(megabytes) + "mb";
        const fs::path archive = make_release(work.path(), name, megabytes, key);
        const auto archive_size = fs::file_size(archive);
        const std::string url = server.base_url() + "/" + archive.filename().string();
        const std::string signature = archive.string() + ".minisig";
        std::vector<double> korvo_times, baseline_times;
        long korvo_peak_kib = 0;
        const int rounds = megabytes >= 400 ? 3 : 5;
        for (int round = 0; round < rounds; ++round) {
            const Run korvo = install_with_korvo(archive);
            korvo_times.push_back(korvo.seconds);
            korvo_peak_kib = std::max(korvo_peak_kib, korvo.peak_kib);

            const fs::path target = work / "baseline";
            fs::create_directories(target);
            const Run baseline =
                timed({"/bin/sh", "-c",
                       "curl -sSf --cacert '" + ca + "' -o '" + w + "/download.tar.gz' '" + url +
                           "' && minisign -Vq -p '" + w + "/key/key.pub' -m '" + w + "/download.tar.gz' -x '" +
                           signature + "' && tar -xzf '" + w + "/download.tar.gz' -C '" + target.string() + "'"});
            baseline_times.push_back(baseline.seconds);
            fs::remove_all(target);
            fs::remove(work / "download.tar.gz");
        }
        fs::remove(archive);

        const double korvo = median(korvo_times), baseline = median(baseline_times);
        std::printf(
            "BENCH\tupdate: download+verify+install of a %.0f MB release (s)\t%.3f\t%.3f\t%.2f\tratio <= 1.00 "
            "(baseline: curl, minisign -V, tar -xzf in turn)\n",
            archive_size / 1e6, korvo, baseline, korvo / baseline);
        const double growth_mib = static_cast<double>(korvo_peak_kib - tiny_peak_kib) / 1024.0;
        std::printf(
            "BENCH\tupdate: peak memory growth installing a %.0f MB release (MiB)\t%.1f\t32.0\t%.2f\tratio <= 1.00 "
            "(baseline: 32 MiB at every size; the runner's peak for a release of a few KB is %.1f MiB)\n",
            archive_size / 1e6, growth_mib, growth_mib / 32.0, tiny_peak_kib / 1024.0);
        std::fflush(stdout);
    }
    return 0;
}
