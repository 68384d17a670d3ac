#pragma once
// A program a test runs beside itself (a server, a daemon, a second instance): its standard output
// read line by line, its standard input a pipe held open for as long as the object lives, so that a
// child that watches its input ends with the test even when the test is killed. Terminated and reaped
// when dropped.
#include <sys/types.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

namespace testsupport {

class ChildProcess {
  public:
    // args[0] is looked up on PATH; `environment` adds to or replaces this process's variables.
    // Throws std::runtime_error when the program cannot be started.
    explicit ChildProcess(const std::vector<std::string>& args,
                          const std::map<std::string, std::string>& environment = {});
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // The next line of standard output, or "" when the process closed it or the wait ran out.
    std::string read_line(std::chrono::milliseconds wait = std::chrono::seconds(30));
    pid_t pid() const { return pid_; }
    // Terminates the process now (SIGTERM) and waits for it; dropping the object does the same.
    void stop();

  private:
    pid_t pid_ = -1;
    int out_ = -1;
    int in_ = -1;
    std::string buffered_;
};

}  // namespace testsupport
