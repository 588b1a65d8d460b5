#include "bench/suite/served.h"

#include "bench/suite/proc_usage.h"
#include "bench/support/clock.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <thread>

namespace bench {

void sleep_ms(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

Served start_serve(const Paths &paths, const std::string &device, const std::string &interval,
                   const std::string &log, std::vector<std::string> more) {
    Served s;
    std::vector<std::string> argv{paths.bin + "/qm384", "serve",      "-p",        device,
                                  "--interval",         interval,     "--timeout", "5s",
                                  "--listen",           "127.0.0.1:0"};
    // A record folder of its own unless asked otherwise: the history and kept alarm states
    // of one row are not the next one's, nor the checkout's, where the suite runs.
    if (std::find(more.begin(), more.end(), "--record-dir") == more.end()) {
        const std::string records = paths.logs + "/records-" + log;
        mkdir(records.c_str(), 0700);
        argv.insert(argv.end(), {"--record-dir", records});
    }
    argv.insert(argv.end(), more.begin(), more.end());
    // A runtime folder of its own: the machine's is not the suite's to write.
    const std::string runtime = paths.logs + "/runtime-" + log;
    mkdir(runtime.c_str(), 0700);
    s.process = std::make_unique<Process>(
        Launch{argv, {{"XDG_RUNTIME_DIR", runtime}}, false, true, paths.logs + "/" + log});
    const std::string line = s.process->read_line(10000);
    const std::size_t colon = line.rfind(':');
    if (colon == std::string::npos)
        throw std::runtime_error("qm384 serve did not start: see " + log);
    s.port = std::stoi(line.substr(colon + 1));
    return s;
}

std::vector<double> cpu_percent(pid_t pid, int seconds) {
    std::vector<double> cpu;
    std::int64_t before = cpu_ns_with_children(pid);
    for (int s = 0; s < seconds; ++s) {
        const std::int64_t start = monotonic_ns();
        sleep_ms(1000);
        const std::int64_t now = cpu_ns_with_children(pid);
        cpu.push_back(100.0 * static_cast<double>(now - before) /
                      static_cast<double>(monotonic_ns() - start));
        before = now;
    }
    return cpu;
}

} // namespace bench
