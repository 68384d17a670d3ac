// Opening addresses with xdg-open.
#include "shell/opener.hpp"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <thread>

extern char** environ;

namespace shell {
namespace {

// The freedesktop opener.
constexpr std::string_view system_opener = "/usr/bin/xdg-open";

// Starts `program` with `argument` as its only argument, without a shell, inheriting the standard
// streams, the environment and the working directory. A detached thread reaps the child, so the
// caller never waits.
common::result<void> open_detached(std::string_view program, std::string_view argument) {
    std::string path(program);
    std::string arg(argument);
    char* argv[] = {path.data(), arg.data(), nullptr};
    pid_t pid = 0;
    // posix_spawn reports a failed exec (missing, not executable) as its result.
    if (int error = posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, environ); error != 0) {
        return common::fail(std::strerror(error));
    }
    try {
        std::thread([pid] {
            int status = 0;
            // The opener's outcome is not observed; the wait only reaps it.
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
        }).detach();
    } catch (const std::system_error& error) {
        std::fprintf(stderr, "could not create a thread to wait for %s: %s\n", path.c_str(), error.what());
        std::abort();
    }
    return {};
}

}  // namespace

common::result<void> open_with_default_application(std::string_view address) {
    return open_detached(system_opener, address);
}

}  // namespace shell
