#pragma once
// Runs a program to completion for a test: its standard output, standard error and exit status.
#include <map>
#include <string>
#include <vector>

namespace testsupport {

struct ProcessOutcome {
    int exit_status = -1;  // the exit code, or -signal when a signal ended it
    std::string out;
    std::string err;
};

// Runs `args` (args[0] is the program path) with the given environment changes: a value replaces the
// variable, an empty optional-like "\x01unset" removes it.
ProcessOutcome run_process(const std::vector<std::string>& args,
                           const std::map<std::string, std::string>& environment = {});

inline const std::string unset_variable = "\x01unset";

}  // namespace testsupport
