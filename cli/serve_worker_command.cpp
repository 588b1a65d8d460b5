// qm384 serve-worker (hidden): what qm384 serve starts for each converter. It reads the one port
// on its schedule through the public C API and writes each sample as a line to stdout at once;
// a line "read" on its stdin asks for a reading between the slots (for a request that waits).
// It ends, closing the port, when its stdin reaches the end (the service closed it, or died),
// and not on a signal that reached the service's whole group.
#include "acquisition/port_messages.h"
#include "acquisition/stop_signal.h"
#include "cli/command_options.h"
#include "cli/commands.h"
#include "cli/configured_port.h"
#include "cli/fail.h"
#include "service/workers/worker_line.h"
#include "service/workers/worker_process.h"

#include <cstdio>
#include <iostream>
#include <memory>
#include <thread>

namespace qm384::cli {
namespace {

struct WorkerOptions {
    acquisition::AcquisitionOptions acquisition;
    std::string port;
    std::string name;
};

// The readings until stopped. A port that cannot be opened yet is waited for, as a
// device that went away is.
void acquire(const acquisition::AcquisitionOptions &options, const std::string &name,
             const std::atomic<bool> &stop, acquisition::Demand &demand,
             const acquisition::SampleSink &sink) {
    bool said = false;
    for (;;) {
        const acquisition::Outcome outcome = run_acquisition(options, stop, sink, &demand);
        if (outcome.end != acquisition::End::open_failed)
            return;
        if (!said)
            std::cerr << "qm384: " << name << ": "
                      << acquisition::open_failure_text(options.port, outcome.open_error)
                      << "; waiting for the device" << std::endl;
        said = true;
        const auto retry = std::chrono::steady_clock::now() + options.retry;
        while (std::chrono::steady_clock::now() < retry) {
            if (stop)
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
    }
}

void run_worker(WorkerOptions &o) {
    service::workers::WorkerProcess::name_worker();
    const std::optional<acquisition::PortArgument> port = acquisition::parse_port(o.port);
    if (!port)
        fail("-p " + o.port + ": " + acquisition::check_port_text(o.port), bad_usage);
    o.acquisition.port = *port;
    // Before the thread below: this changes the environment.
    acquisition::prepare_port(o.acquisition.port);
    // Stopped by the service alone, which closes the port of each worker in turn.
    acquisition::ignore_stop_signals();
    static std::atomic<bool> stop{false};
    static acquisition::Demand demand;
    std::thread([] {
        std::string asked;
        for (int c; (c = std::getchar()) != EOF;) {
            if (c != '\n') {
                // Enough to tell a longer line from an ask.
                if (asked.size() <= service::workers::ask_line.size())
                    asked += static_cast<char>(c);
                continue;
            }
            if (asked == service::workers::ask_line)
                demand.ask();
            asked.clear();
        }
        stop.store(true);
    }).detach();
    std::string line;
    acquire(o.acquisition, o.name, stop, demand, [&line](const acquisition::Sample &s) {
        line.clear();
        service::workers::append_worker_line(line, s);
        // A service that is gone reads no more: the end.
        return std::fwrite(line.data(), 1, line.size(), stdout) == line.size() &&
               std::fflush(stdout) == 0;
    });
}

} // namespace

void add_serve_worker_command(CLI::App &app) {
    auto o = std::make_shared<WorkerOptions>();
    CLI::App *command = app.add_subcommand("serve-worker", "Read one converter for qm384 serve.");
    command->group("");
    command->add_option("-p,--port", o->port, "the converter's port")->required();
    command->add_option("--name", o->name, "the converter's name, for messages")->required();
    add_duration_option(*command, "--interval", o->acquisition.interval, "time between readings");
    add_timeout_option(*command, o->acquisition.timeout_ms);
    command->callback([o] { run_worker(*o); });
}

} // namespace qm384::cli
