// Runs one installation in a process of its own, for the tests that kill it part-way or run it as
// another user.
//   korvo_install_helper ARCHIVE INSTALL_LOCATION [--stop-at N] [--no-exchange] [--admin]
//   korvo_install_helper --clean INSTALL_LOCATION
// The archive is copied into a working area beside INSTALL_LOCATION, as the download leaves it, and
// installed as release 0.3.0. --stop-at N stops the process (SIGSTOP) at the N-th installation step
// so that the test can kill it there; --admin uses the platform's administrator runner. Prints
// "steps N" and then "installed" or "failure: <text>" (and "cause: <cause>" when the failure has one).
// --clean does what the application does at start: removes what killed installations left behind.
#include <signal.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "korvo/update_commands.hpp"
#include "support.hpp"
#include "update/install.hpp"

int main(int argc, char** argv) {
    using namespace korvo::update;
    if (argc == 3 && std::strcmp(argv[1], "--clean") == 0) {
        korvo::remove_stale_update_work(testing::fs::path(argv[2]) / "Contents" / "MacOS" / "korvo");
        return 0;
    }
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s ARCHIVE INSTALL_LOCATION [--stop-at N] [--no-exchange] [--admin]\n", argv[0]);
        return 2;
    }
    long stop_at = -1;
    InstallOptions options;
    for (int i = 3; i < argc; ++i) {
        if (std::strcmp(argv[i], "--stop-at") == 0 && i + 1 < argc)
            stop_at = std::stol(argv[++i]);
        else if (std::strcmp(argv[i], "--no-exchange") == 0)
            options.atomic_exchange = false;
        else if (std::strcmp(argv[i], "--admin") == 0)
            options.run_admin = korvo::helper_thread_admin_runner();
    }
    long steps = 0;
    options.probe = [&](std::string_view) {
        if (++steps == stop_at) ::raise(SIGSTOP);
    };
    auto area = open_work_area(argv[2]);
    if (!area) {
        std::printf("steps 0\nfailure: %s\n", area.error().text.c_str());
        return 1;
    }
    testing::write_file(area->archive(), testing::read_file(argv[1]), testing::fs::perms(0600));
    auto outcome = testing::run_task(install_update(*area, "0.3.0", std::move(options)));
    std::printf("steps %ld\n", steps);
    if (!outcome) {
        std::printf("failure: %s\n", outcome.error().text.c_str());
        if (outcome.error().cause) std::printf("cause: %s\n", common::describe(*outcome.error().cause).c_str());
        return 1;
    }
    std::printf("installed\n");
    return 0;
}
