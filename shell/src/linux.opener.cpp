// Opening addresses with xdg-open.
#include "shell/opener.hpp"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>
#include <thread>

#include "common/error.hpp"
#include "common/expected.hpp"
#include "common/log.hpp"
#include "detached_open.hpp"

extern char** environ;

namespace shell {
namespace detail {
namespace {

// What became of a child that ended, for the log; empty when it succeeded.
std::string unsuccessful_end(std::string_view program, int status) {
    if (WIFSIGNALED(status)) {
        return std::string(program) + ": ended by signal " + std::to_string(WTERMSIG(status)) + " (" +
               strsignal(WTERMSIG(status)) + ")";
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) != 0) {
        return std::string(program) + ": exit status " + std::to_string(WEXITSTATUS(status));
    }
    return {};
}

}  // namespace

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
        std::thread([pid, path, arg] {
            int status = 0;
            while (waitpid(pid, &status, 0) < 0) {
                // The child is ours alone, so only an interruption can stop the wait.
                if (errno != EINTR) return;
            }
            if (std::string cause = unsuccessful_end(path, status); !cause.empty()) {
                common::log::warn("{}", common::describe(common::Error("the opener could not open " + arg,
                                                                       common::Error(std::move(cause)))));
            }
        }).detach();
    } catch (const std::system_error& error) {
        std::fprintf(stderr, "could not create a thread to wait for %s: %s\n", path.c_str(), error.what());
        std::abort();
    }
    return {};
}

}  // namespace detail

namespace {

// The freedesktop opener.
constexpr std::string_view system_opener = "/usr/bin/xdg-open";

}  // namespace

common::result<void> open_with_default_application(std::string_view address) {
    return detail::open_detached(system_opener, address);
}

}  // namespace shell
