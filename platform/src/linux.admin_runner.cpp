/*
 * Runs a shell command with administrator rights through pkexec, taking it from an
 * AppleScript-style "do shell script" statement. admin_script_command unwraps the statement into
 * the plain command, and run_admin_script passes that to /bin/sh, waits for it and turns the
 * outcome into a result. The calling thread is blocked until pkexec ends, including while the user
 * is being asked.
 */
#include "platform/admin_runner.hpp"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

extern char** environ;

namespace platform {
namespace {

constexpr std::string_view statement_start = "do shell script \"";
constexpr std::string_view statement_end = "\" with administrator privileges";

}  // namespace

// Undoes the quoting of the statement: a body of echo \"a\" becomes echo "a", and a doubled
// backslash becomes one. Anything else that would need interpreting is refused, not guessed at.
common::result<std::string> admin_script_command(std::string_view script) {
    // The length test matters because both fixed parts contain a quote that could be shared. With
    // a start of 17 characters and an end of 31, a 47-character text with one quote passes both
    // other tests, yet substr would get a length of -1, wrapped round.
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
            if (i + 1 >= body.size() || (body[i + 1] != '\\' && body[i + 1] != '"')) {
                return common::fail("unsupported escape in the administrator shell-script statement");
            }
            // Steps onto the escaped character and adds it, so that a quote here never reaches the
            // test for bare quotes.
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

    // The command is a single argument after -c, so only the shell started by pkexec splits it
    // into words.
    char* argv[] = {const_cast<char*>("pkexec"), const_cast<char*>("/bin/sh"), const_cast<char*>("-c"), command->data(),
                    nullptr};
    pid_t pid;
    // posix_spawnp returns its error number directly, so errno is not consulted.
    if (const int error = posix_spawnp(&pid, "pkexec", nullptr, nullptr, argv, environ); error != 0) {
        return common::fail("could not start pkexec", common::Error(std::strerror(error)));
    }
    int status = 0;
    // A signal handled by this process can interrupt the wait; the child is still running then, so
    // the wait is repeated.
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return common::fail("could not wait for pkexec", common::Error(std::strerror(errno)));
    }
    // Checked first because the exit status has meaning only for a process that exited by itself.
    if (WIFSIGNALED(status)) {
        return common::fail(
            "the administrator command was ended by a signal",
            common::Error("signal " + std::to_string(WTERMSIG(status)) + " (" + strsignal(WTERMSIG(status)) + ")"));
    }
    const int code = WEXITSTATUS(status);
    if (code == 0) return {};
    const std::string exit_status = "exit status " + std::to_string(code);
    // pkexec answers 126 when the user dismissed the prompt and 127 when it could not authorise at all.
    // The shell it starts uses the same two numbers for a command it cannot run, so the cause says both.
    if (code == 126) {
        return common::fail(
            "the administrator rights were not granted",
            common::Error(exit_status + ": the request was dismissed, or the command could not be run"));
    }
    if (code == 127) {
        return common::fail(
            "the administrator rights were not granted",
            common::Error(exit_status + ": no authorisation could be had (no polkit or no agent, or not allowed), "
                                        "or the command was not found"));
    }
    return common::fail("the administrator command failed", common::Error(exit_status));
}

}  // namespace platform
