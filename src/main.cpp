/*
 * Hands the command line, program name included, to korvo::run and exits with 0 once that returns.
 */
#include <string>
#include <vector>

#include "korvo/run.hpp"

int main(int argc, char** argv) {
    korvo::run(std::vector<std::string>(argv, argv + argc));
    return 0;
}
