// What qm384 serve costs per reading as converters are added: 1, 8, 32 and 128 instant
// simulators, each read every 10 ms by its own worker, with one page's event stream open and
// /api/status asked each second as a page does. The parent's CPU per reading, its memory and the
// workers', the time from a reading's "t" to its arrival on the stream; and apart, one converter
// read back to back (--interval 0) through the service against a direct `qm384 log`.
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
#include <numeric>
#include <optional>
#include <thread>

namespace bench {
namespace {

constexpr int converter_counts[] = {1, 8, 32, 128};
constexpr int stream_converters = 32;
constexpr int window_s = 6;
constexpr double goal_parent_us = 30;
constexpr double goal_stream_p99_ms = 5;
constexpr double parent_base_mib = 10;
constexpr double parent_per_converter_mib = 1.5;
constexpr double goal_worker_mib = 4;
constexpr int ratio_rounds = 3;
constexpr double goal_ratio = 0.8;

struct Served {
    std::unique_ptr<Process> process;
    int port = 0;
};

// qm384 serve on the links, with a runtime folder of its own; port 0 when it did not start.
Served serve(const Paths &paths, const std::vector<std::string> &links, const std::string &interval,
             const std::string &log) {
    std::vector<std::string> argv{paths.bin + "/qm384", "serve",      "--interval", interval,
                                  "--listen",           "127.0.0.1:0"};
    for (const std::string &l : links) {
        argv.push_back("-p");
        argv.push_back(l);
    }
    const std::string runtime = paths.logs + "/runtime-" + log;
    mkdir(runtime.c_str(), 0700);
    Served s;
    s.process = std::make_unique<Process>(
        Launch{argv, {{"XDG_RUNTIME_DIR", runtime}}, false, true, paths.logs + "/" + log + ".log"});
    const std::string line = s.process->read_line(20000);
    const std::size_t colon = line.rfind(':');
    if (colon != std::string::npos)
        s.port = std::stoi(line.substr(colon + 1));
    return s;
}

std::int64_t total_readings(int port) {
    const std::vector<std::int64_t> each =
        numbers_after(http_get(port, "/api/status"), "\"readings\":");
    return std::accumulate(each.begin(), each.end(), std::int64_t{0});
}

// One page's event stream of the service (bench/serve/latency.mjs), open once it said so.
std::unique_ptr<Process> stream(const Paths &paths, const Served &s, int seconds,
                                const std::string &log) {
    auto p = std::make_unique<Process>(
        Launch{{"node", paths.source + "/bench/serve/latency.mjs",
                "http://127.0.0.1:" + std::to_string(s.port) + "/", std::to_string(seconds)},
               {},
               false,
               true,
               paths.logs + "/" + log + "-stream.log"});
    if (p->read_line(10000) != "ready")
        return nullptr;
    return p;
}

std::vector<double> delays_ms(Process &stream) {
    std::vector<double> out;
    for (std::string line; !(line = stream.read_line(10000)).empty();)
        out.push_back(std::stod(line));
    return out;
}

std::vector<std::unique_ptr<SimLink>> simulators(const Paths &paths, const std::string &name,
                                                 int count) {
    std::vector<std::unique_ptr<SimLink>> sims;
    for (int k = 0; k < count; ++k) {
        sims.push_back(
            std::make_unique<SimLink>(paths, name + "-" + std::to_string(k), /*instant=*/true));
        if (!sims.back()->started)
            return {};
    }
    return sims;
}

std::vector<std::string> links_of(const std::vector<std::unique_ptr<SimLink>> &sims) {
    std::vector<std::string> out;
    for (const auto &s : sims)
        out.push_back(s->link);
    return out;
}

std::string label(int converters) {
    return "serve cost " + std::to_string(converters) + " conv x 10ms: ";
}

// The rows of one count of converters; the workers' memory joins `worker_mib`. `at_32`: the
// parent's CPU per reading at 32 converters, once measured, which more converters must not pass.
std::vector<Row> rows_at(const Paths &paths, int converters, std::vector<double> &worker_mib,
                         std::optional<double> &at_32) {
    const std::string name = "cost-" + std::to_string(converters);
    const auto sims = simulators(paths, name, converters);
    if (sims.empty())
        return {not_run(label(converters) + "parent CPU/reading", "qm384-sim did not start")};
    Served s = serve(paths, links_of(sims), "10ms", name + "-serve");
    if (s.port == 0)
        return {not_run(label(converters) + "parent CPU/reading",
                        "qm384 serve did not start; see " + name + "-serve.log")};
    std::this_thread::sleep_for(std::chrono::seconds(2)); // every worker started and reading
    auto page = stream(paths, s, window_s + 2, name);
    if (!page)
        return {not_run(label(converters) + "parent CPU/reading",
                        "the event stream did not open; see " + name + "-stream.log")};
    std::this_thread::sleep_for(std::chrono::seconds(1)); // past the history sent at the start
    std::vector<double> parent_us;
    std::int64_t cpu = cpu_ns(s.process->pid());
    std::int64_t readings = total_readings(s.port);
    for (int k = 0; k < window_s; ++k) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        const std::int64_t cpu_now = cpu_ns(s.process->pid());
        const std::int64_t readings_now = total_readings(s.port);
        if (readings_now > readings)
            parent_us.push_back(static_cast<double>(cpu_now - cpu) / 1e3 /
                                static_cast<double>(readings_now - readings));
        cpu = cpu_now;
        readings = readings_now;
    }
    const double parent_mib = rss_mib(s.process->pid());
    for (const std::int64_t pid : numbers_after(http_get(s.port, "/api/converters"), "\"pid\":"))
        worker_mib.push_back(rss_mib(static_cast<pid_t>(pid)));
    const std::vector<double> delays = delays_ms(*page);

    Row cost = row_of(label(converters) + "parent CPU/reading", "us", parent_us);
    if (converters == stream_converters) {
        cost.goal = "<=30 us";
        cost.verdict = verdict_of(!parent_us.empty() && cost.figure.median <= goal_parent_us);
        at_32 = cost.figure.median;
    } else if (converters > stream_converters && at_32) {
        cost.goal = "<= the row at 32 (+10 %)";
        cost.verdict = verdict_of(!parent_us.empty() && cost.figure.median <= *at_32 * 1.1);
    }
    Row memory = row_of(label(converters) + "parent RSS", "MiB", {parent_mib});
    const double memory_goal = parent_base_mib + parent_per_converter_mib * converters;
    char goal[48];
    std::snprintf(goal, sizeof goal, "<=%.1f MiB", memory_goal);
    memory.goal = goal;
    memory.verdict = verdict_of(parent_mib > 0 && parent_mib <= memory_goal);
    Row latency = row_of(label(converters) + "event stream, t to arrival", "ms", delays);
    if (converters == stream_converters) {
        latency.goal = "p99 <=5 ms";
        latency.verdict = verdict_of(!delays.empty() && latency.figure.p99 <= goal_stream_p99_ms);
    }
    return {cost, memory, latency};
}

// Readings a second of one converter through the service at --interval 0, with a page's stream
// open and /api/status asked each second, over `window_s`.
double served_rate(const Paths &paths, const std::string &link) {
    Served s = serve(paths, {link}, "0", "cost-interval0-serve");
    if (s.port == 0)
        return 0;
    std::this_thread::sleep_for(std::chrono::seconds(1));
    auto page = stream(paths, s, window_s + 2, "cost-interval0");
    if (!page)
        return 0;
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const std::int64_t before = total_readings(s.port);
    const std::int64_t start = monotonic_ns();
    for (int k = 0; k < window_s / 2; ++k) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        total_readings(s.port);
    }
    const std::int64_t after = total_readings(s.port);
    return static_cast<double>(after - before) * 1e9 / static_cast<double>(monotonic_ns() - start);
}

Row interval_zero_row(const Paths &paths) {
    const std::string row_name = "serve cost 1 conv --interval 0 vs. direct log";
    const auto sims = simulators(paths, "cost-interval0", 1);
    if (sims.empty())
        return not_run(row_name, "qm384-sim did not start");
    const std::string csv = paths.logs + "/cost-direct.csv";
    std::vector<double> served, ratios;
    // Direct and served by turns, so that what else the machine does weighs on both alike.
    for (int r = 0; r < ratio_rounds; ++r) {
        const ToolRun run = run_to_end({paths.bin + "/qm384", "log", "-p", sims[0]->link,
                                        "--interval", "0", "--duration", "3s", "-o", csv},
                                       "/dev/null", paths.logs + "/cost-direct.log");
        const double direct = log_rate(csv);
        const double through = served_rate(paths, sims[0]->link);
        if (run.status != 0 || direct == 0 || through == 0)
            return not_run(row_name, "a run failed; see cost-direct.log, cost-interval0-serve.log");
        served.push_back(through);
        ratios.push_back(through / direct);
    }
    Row row = row_of(row_name, "/s", served);
    row.ratio = summarize(ratios).median;
    row.ratio_to = "direct";
    row.goal = ">=0.8x direct";
    row.verdict = verdict_of(*row.ratio >= goal_ratio);
    return row;
}

} // namespace

std::vector<Row> cost_rows(const Paths &paths) {
    if (access((paths.bin + "/qm384").c_str(), X_OK) != 0 ||
        access((paths.bin + "/qm384-sim").c_str(), X_OK) != 0)
        return {not_run("serve cost", "qm384 or qm384-sim not built")};
    std::vector<Row> rows;
    std::vector<double> worker_mib;
    std::optional<double> at_32;
    for (const int n : converter_counts) {
        const std::vector<Row> more = rows_at(paths, n, worker_mib, at_32);
        rows.insert(rows.end(), more.begin(), more.end());
    }
    Row workers = row_of("serve cost: worker RSS, each", "MiB", worker_mib);
    workers.goal = "<=4 MiB";
    workers.verdict = verdict_of(!worker_mib.empty() && workers.figure.max <= goal_worker_mib);
    rows.push_back(workers);
    rows.push_back(interval_zero_row(paths));
    return rows;
}

} // namespace bench
