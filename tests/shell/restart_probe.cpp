// A minimal application on the shell that restarts itself: each run appends one line to the file
// named by SHELL_PROBE_LOG ("<executable> <arguments...>"), and the first run asks for a restart from
// a worker thread once its loop is ready (having removed its own file first when SHELL_PROBE_REMOVE_SELF
// is set). The hook's view of the exit request goes into the log too. The shell's own log goes to
// standard error.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "common/log_sinks.hpp"
#include "shell/app.hpp"

int main(int argc, char** argv) {
    const char* log_path = std::getenv("SHELL_PROBE_LOG");
    if (!log_path) return 3;
    common::log::install_program_sinks(nullptr);
    std::string line = std::filesystem::read_symlink("/proc/self/exe").filename().string();
    for (int i = 1; i < argc; ++i) line += std::string(" ") + argv[i];
    std::ifstream previous(log_path);
    const bool first_run = previous.peek() == std::ifstream::traits_type::eof();
    { std::ofstream(log_path, std::ios::app) << line << "\n"; }
    // As an update that replaced the whole bundle would: the running file is gone from disk.
    if (first_run && std::getenv("SHELL_PROBE_REMOVE_SELF"))
        std::filesystem::remove(std::filesystem::read_symlink("/proc/self/exe"));

    shell::Context context;
    context.info = {.name = "Probe", .version = "1.0.0", .identifier = "org.example.shell.restartprobe"};
    context.command_line.assign(argv, argv + argc);
    shell::Builder builder;
    builder.setup([first_run](shell::App& app) -> common::result<void> {
        if (first_run)
            std::thread([app] { app.restart(); }).detach();
        else
            app.exit(0);
        return {};
    });
    auto app = builder.build(context);
    if (!app) return 4;
    return app->run([log_path](shell::App&, shell::RunEvent& event) {
        if (event.kind == shell::RunEvent::Kind::exit_requested && event.exit_code) {
            std::ofstream(log_path, std::ios::app) << "exit requested " << *event.exit_code << "\n";
        }
    });
}
