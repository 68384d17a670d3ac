/*
 * Starts a child program with its standard input and output on pipes and hands its output back
 * line by line. The constructor spawns the program and keeps only this process's ends of the
 * pipes; read_line moves bytes from the output pipe into a buffer and cuts lines from it; stop
 * ends the child, reaps it and closes both ends. The destructor calls stop as well, which is
 * harmless after an explicit stop because the pid and both descriptors are then -1.
 */
#include "child_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

extern char** environ;

namespace testsupport {

ChildProcess::ChildProcess(const std::vector<std::string>& args,
                           const std::map<std::string, std::string>& environment) {
    int out_fds[2];
    int in_fds[2];
    // Close-on-exec keeps the original descriptors out of the child, while the copies that dup2
    // makes on its standard streams stay open. A child holding the write end of its own input
    // would never see that input end.
    if (::pipe2(out_fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    if (::pipe2(in_fds, O_CLOEXEC) != 0) {
        ::close(out_fds[0]);
        ::close(out_fds[1]);
        throw std::runtime_error("pipe failed");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out_fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, in_fds[0], STDIN_FILENO);

    std::map<std::string, std::string> env;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        std::string text(*entry);
        auto eq = text.find('=');
        if (eq != std::string::npos) env[text.substr(0, eq)] = text.substr(eq + 1);
    }
    for (const auto& [key, value] : environment) env[key] = value;
    std::vector<std::string> env_texts;
    for (const auto& [key, value] : env) env_texts.push_back(key + "=" + value);
    std::vector<char*> envp;
    // These pointers lead into the strings of env_texts, so the vector must be complete by now:
    // growing it later could move the texts.
    for (std::string& text : env_texts) envp.push_back(text.data());
    envp.push_back(nullptr);
    std::vector<std::string> arg_copy = args;
    std::vector<char*> argv;
    for (std::string& arg : arg_copy) argv.push_back(arg.data());
    argv.push_back(nullptr);

    int rc = posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(out_fds[1]);
    ::close(in_fds[0]);
    if (rc != 0) {
        pid_ = -1;
        ::close(out_fds[0]);
        ::close(in_fds[1]);
        throw std::runtime_error("could not start " + args[0] + ": " + std::strerror(rc));
    }
    out_ = out_fds[0];
    in_ = in_fds[1];
}

ChildProcess::~ChildProcess() { stop(); }

void ChildProcess::stop() {
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
    }
    if (in_ >= 0) ::close(in_);
    if (out_ >= 0) ::close(out_);
    in_ = out_ = -1;
}

std::string ChildProcess::read_line(std::chrono::milliseconds wait) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    while (true) {
        // The buffer is searched before the clock is looked at, so a line that has already arrived
        // is returned even when the wait is zero. With "a\nb" buffered, the call returns "a" and
        // leaves "b" for the next one.
        auto newline = buffered_.find('\n');
        if (newline != std::string::npos) {
            std::string line = buffered_.substr(0, newline);
            buffered_.erase(0, newline + 1);
            return line;
        }
        if (out_ < 0) return "";
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return "";
        pollfd fd{out_, POLLIN, 0};
        if (::poll(&fd, 1, static_cast<int>(left.count())) <= 0) return "";
        char chunk[4096];
        ssize_t n = ::read(out_, chunk, sizeof chunk);
        if (n <= 0) return "";
        buffered_.append(chunk, static_cast<std::size_t>(n));
    }
}

}  // namespace testsupport
