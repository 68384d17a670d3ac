/*
 * Unwraps an administrator shell-script statement into the plain command it carries and runs that
 * command through pkexec. run_admin_script takes its command from admin_script_command, so a
 * statement that cannot be unwrapped ends in an error before a process is started.
 */
#include "platform/admin_runner.hpp"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace platform {
namespace {

constexpr std::string_view statement_start = "do shell script \"";
constexpr std::string_view statement_end = "\" with administrator privileges";

}  // namespace

common::result<std::string> admin_script_command(std::string_view script) {
    // Both markers contain the quote, so a 47-character text can match each of them by sharing
    // one. The size check (17 + 31 = 48) refuses it before the subtraction below wraps around.
    if (!script.starts_with(statement_start) || !script.ends_with(statement_end) ||
        script.size() < statement_start.size() + statement_end.size()) {
        return common::fail("not an administrator shell-script statement");
    }
    const std::string_view body =
        script.substr(statement_start.size(), script.size() - statement_start.size() - statement_end.size());
    std::string command;
    for (std::size_t i = 0; i < body.size(); ++i) {
        const char c = body[i];
        if (c == '"') return common::fail("unescaped quote in the administrator shell-script statement");
        if (c == '\\') {
            // Only an escaped backslash or quote is known: \" becomes ". A lone backslash at the
            // end of the body has escaped the closing quote, so it is refused too.
            if (i + 1 >= body.size() || (body[i + 1] != '\\' && body[i + 1] != '"')) {
                return common::fail("unsupported escape in the administrator shell-script statement");
            }
            command += body[++i];
            continue;
        }
        command += c;
    }
    return command;
}

common::result<void> run_admin_script(std::string_view script) {
    auto command = admin_script_command(script);
    if (!command) return common::fail(command.error());

    // The command is a single argument to sh -c, so it needs no further quoting.
    char* argv[] = {const_cast<char*>("pkexec"), const_cast<char*>("/bin/sh"), const_cast<char*>("-c"), command->data(),
                    nullptr};
    pid_t pid;
    if (const int error = posix_spawnp(&pid, "pkexec", nullptr, nullptr, argv, environ); error != 0) {
        return common::fail(std::string("could not start pkexec: ") + std::strerror(error));
    }
    int status = 0;
    // A signal may interrupt the wait, so EINTR tries again; giving up would leave the child
    // unreaped.
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return common::fail(std::string("could not wait for pkexec: ") + std::strerror(errno));
    }
    if (!WIFEXITED(status)) return common::fail("the administrator command was ended by a signal");
    // pkexec answers 126 when the user dismissed the prompt and 127 when it could not authorise at all.
    if (WEXITSTATUS(status) != 0) {
        return common::fail("the administrator command failed with status " + std::to_string(WEXITSTATUS(status)));
    }
    return {};
}

}  // namespace platform
