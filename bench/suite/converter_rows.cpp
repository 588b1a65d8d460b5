// qm384 serve with several converters: four simulators on the paced line, each read back to
// back (--interval 0) by its own worker, against one direct `qm384 log --interval 0` on the
// same machine; and what the service's parent and its workers spend per reading, beside what the
// direct log spends.
#include "bench/suite/http_get.h"
#include "bench/suite/proc_usage.h"
#include "bench/suite/process.h"
#include "bench/suite/sections.h"
#include "bench/suite/sim_link.h"
#include "bench/suite/tool_run.h"
#include "bench/support/clock.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>

namespace bench {
namespace {

// Starts four simulators once and puts them through five rounds, each filling a Round that
// converter_rows then turns into samples. A round has three phases in a fixed order: one direct
// log on the first simulator, four direct logs at once, then the service on all four, watched over
// a window through its HTTP status and the CPU time of its processes. The phases use the same
// links, so each must be over before the next begins. One failed round gives up the whole section,
// leaving a single not_run row.
constexpr int converters = 4;
constexpr double goal_ratio = 0.95;
constexpr int window_s = 3;
constexpr int rounds = 5;
constexpr int direct_readings = 800;

// One running count per converter, in the order the service lists them; run_round subtracts two
// such lists index by index.
std::vector<std::int64_t> readings(int port) {
    return numbers_after(http_get(port, "/api/status"), "\"readings\":");
}

std::int64_t workers_cpu_ns(const std::vector<std::int64_t> &pids) {
    std::int64_t sum = 0;
    for (const std::int64_t pid : pids)
        sum += cpu_ns(static_cast<pid_t>(pid));
    return sum;
}

// One round: the direct log's rate, then each served converter's, its parent's and its workers'
// CPU and the readings they cost it; false when a run failed.
struct Round {
    // Readings per second of the first simulator's direct log; the served rates of the same round
    // are judged against it.
    double direct = 0;
    double direct_cpu_us = 0;         // per reading
    std::vector<double> side_by_side; // four direct logs at once, one on each simulator
    std::vector<double> served;
    // Totals over the window for all four converters together, so dividing either CPU time by
    // readings gives the cost of one reading.
    std::int64_t parent_ns = 0, workers_ns = 0, readings = 0;
};

bool run_round(const Paths &paths, const std::vector<std::unique_ptr<SimLink>> &sims,
               Round &round) {
    const std::string tool = paths.bin + "/qm384";
    const std::string csv = paths.logs + "/converters-direct.csv";
    const ToolRun run = run_to_end({tool, "log", "-p", sims[0]->link, "--interval", "0", "--count",
                                    std::to_string(direct_readings), "-o", csv},
                                   "/dev/null", paths.logs + "/converters-direct.log");
    round.direct = log_rate(csv);
    round.direct_cpu_us = run.cpu_ms * 1e3 / direct_readings;
    if (run.status != 0 || round.direct == 0)
        return false;
    // The same load as the service's, without it: what the machine gives four at once.
    std::vector<std::thread> logs;
    std::vector<ToolRun> runs(sims.size());
    for (std::size_t k = 0; k < sims.size(); ++k) {
        logs.emplace_back([&, k] {
            runs[k] = run_to_end({tool, "log", "-p", sims[k]->link, "--interval", "0", "--count",
                                  std::to_string(direct_readings), "-o", csv + std::to_string(k)},
                                 "/dev/null", paths.logs + "/converters-direct.log");
        });
    }
    for (std::thread &l : logs)
        l.join();
    for (std::size_t k = 0; k < sims.size(); ++k) {
        round.side_by_side.push_back(log_rate(csv + std::to_string(k)));
        if (runs[k].status != 0 || round.side_by_side.back() == 0)
            return false;
    }

    std::vector<std::string> argv{tool, "serve", "--interval", "0", "--listen", "127.0.0.1:0"};
    for (const auto &s : sims) {
        argv.push_back("-p");
        argv.push_back(s->link);
    }
    // A runtime folder of its own: a service that this user runs already holds the machine's.
    const std::string runtime = paths.logs + "/runtime-converters";
    mkdir(runtime.c_str(), 0700);
    Process serve(Launch{
        argv, {{"XDG_RUNTIME_DIR", runtime}}, false, true, paths.logs + "/converters-serve.log"});
    const std::string line = serve.read_line(10000);
    const std::size_t colon = line.rfind(':');
    if (colon == std::string::npos)
        return false;
    const int port = std::stoi(line.substr(colon + 1));
    std::this_thread::sleep_for(std::chrono::seconds(1)); // every worker started and reading
    const std::vector<std::int64_t> pids =
        numbers_after(http_get(port, "/api/converters"), "\"pid\":");
    const std::vector<std::int64_t> before = readings(port);
    const std::int64_t parent_before = cpu_ns(serve.pid());
    const std::int64_t workers_before = workers_cpu_ns(pids);
    const std::int64_t start = monotonic_ns();
    std::this_thread::sleep_for(std::chrono::seconds(window_s));
    const std::vector<std::int64_t> after = readings(port);
    const double seconds = static_cast<double>(monotonic_ns() - start) / 1e9;
    round.parent_ns = cpu_ns(serve.pid()) - parent_before;
    round.workers_ns = workers_cpu_ns(pids) - workers_before;
    if (before.size() != converters || after.size() != converters || pids.size() != converters)
        return false;
    for (int k = 0; k < converters; ++k) {
        round.served.push_back(static_cast<double>(after[k] - before[k]) / seconds);
        round.readings += after[k] - before[k];
    }
    return round.readings > 0;
}

} // namespace

std::vector<Row> converter_rows(const Paths &paths) {
    const std::string tool = paths.bin + "/qm384";
    if (access(tool.c_str(), X_OK) != 0 || access((paths.bin + "/qm384-sim").c_str(), X_OK) != 0)
        return {not_run("serve converters", "qm384 or qm384-sim not built")};
    std::vector<std::unique_ptr<SimLink>> sims;
    for (int k = 0; k < converters; ++k) {
        sims.push_back(std::make_unique<SimLink>(paths, "converters-" + std::to_string(k), false));
        if (!sims.back()->started)
            return {not_run("serve converters", "qm384-sim did not start")};
    }
    // Direct and served by turns, so that what else the machine does weighs on both alike.
    std::vector<double> direct, direct_us, side_by_side, served, slowest, parent_us, workers_us;
    for (int r = 0; r < rounds; ++r) {
        Round round;
        if (!run_round(paths, sims, round))
            return {not_run("serve converters",
                            "a run failed; see converters-direct.log, converters-serve.log")};
        direct.push_back(round.direct);
        direct_us.push_back(round.direct_cpu_us);
        side_by_side.insert(side_by_side.end(), round.side_by_side.begin(),
                            round.side_by_side.end());
        served.insert(served.end(), round.served.begin(), round.served.end());
        // The slowest converter against the direct log of its own round: 560 /s beside 575 /s
        // gives 0.974.
        slowest.push_back(*std::min_element(round.served.begin(), round.served.end()) /
                          round.direct);
        // Nanoseconds to microseconds per reading: 69.12 ms over 6912 readings is 10 us.
        parent_us.push_back(static_cast<double>(round.parent_ns) / 1e3 /
                            static_cast<double>(round.readings));
        workers_us.push_back(static_cast<double>(round.workers_ns) / 1e3 /
                             static_cast<double>(round.readings));
    }
    Row one = row_of("serve 4 conv: direct log rate", "/s", direct);
    Row four = row_of("serve 4 conv: 4 direct logs at once", "/s", side_by_side);
    four.ratio = four.figure.median / one.figure.median;
    four.ratio_to = "direct";
    Row each = row_of("serve 4 conv --interval 0, each", "/s", served);
    // The row's figure covers all 20 served rates, but its ratio is the median of the five
    // per-round slowest ratios, so it is not the figure divided by the direct rate.
    const double ratio = summarize(slowest).median;
    each.ratio = ratio;
    each.ratio_to = "direct";
    each.goal = ">=0.95x direct, the slowest";
    each.verdict = verdict_of(ratio >= goal_ratio);
    Row one_cpu = row_of("serve 4 conv: direct log CPU/reading", "us", direct_us);
    Row parent = row_of("serve 4 conv: parent CPU/reading", "us", parent_us);
    Row workers = row_of("serve 4 conv: worker CPU/reading", "us", workers_us);
    workers.ratio = workers.figure.median / one_cpu.figure.median;
    workers.ratio_to = "direct";
    char note[64];
    std::snprintf(note, sizeof note, "slowest vs. its round; %.3fx 4 logs at once",
                  each.figure.median / four.figure.median);
    each.note = note;
    return {one, four, each, one_cpu, parent, workers};
}

} // namespace bench
