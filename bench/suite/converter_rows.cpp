// qm384 serve with several converters: four simulators on the paced line, each read back to
// back (--interval 0) by its own worker, against one direct `qm384 log --interval 0` on the
// same machine; and what the service's parent and its workers spend per reading.
#include "clock.h"
#include "http_get.h"
#include "proc_usage.h"
#include "process.h"
#include "sections.h"
#include "sim_link.h"
#include "tool_run.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>

namespace bench {
namespace {

constexpr int converters = 4;
constexpr double goal_ratio = 0.95;
constexpr int window_s = 10;
constexpr int direct_rounds = 5;
constexpr int direct_readings = 800;

Row row_of(const std::string &name, const std::string &unit, std::vector<double> samples) {
    Row r;
    r.name = name;
    r.unit = unit;
    r.figure = summarize(std::move(samples));
    return r;
}

// Each number after `key` in a JSON text, in order.
std::vector<std::int64_t> numbers_after(const std::string &text, const std::string &key) {
    std::vector<std::int64_t> out;
    for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + 1))
        out.push_back(std::stoll(text.substr(at + key.size())));
    return out;
}

std::vector<std::int64_t> readings(int port) {
    return numbers_after(http_get(port, "/api/status"), "\"readings\":");
}

std::int64_t workers_cpu_ns(const std::vector<std::int64_t> &pids) {
    std::int64_t sum = 0;
    for (const std::int64_t pid : pids)
        sum += cpu_ns(static_cast<pid_t>(pid));
    return sum;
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

    // One converter read directly, as the figure each served one is held against.
    std::vector<double> direct;
    const std::string csv = paths.logs + "/converters-direct.csv";
    for (int round = 0; round < direct_rounds; ++round) {
        const ToolRun run = run_to_end({tool, "log", "-p", sims[0]->link, "--interval", "0",
                                        "--count", std::to_string(direct_readings), "-o", csv},
                                       "/dev/null", paths.logs + "/converters-direct.log");
        if (run.status != 0)
            return {not_run("serve converters", "a direct log failed; see converters-direct.log")};
        direct.push_back(log_rate(csv));
    }

    std::vector<std::string> argv{tool, "serve", "--interval", "0", "--listen", "127.0.0.1:0"};
    for (const auto &s : sims) {
        argv.push_back("-p");
        argv.push_back(s->link);
    }
    Process serve(Launch{argv, {}, false, true, paths.logs + "/converters-serve.log"});
    const std::string line = serve.read_line(10000);
    const std::size_t colon = line.rfind(':');
    if (colon == std::string::npos)
        return {not_run("serve converters", "qm384 serve did not start; see converters-serve.log")};
    const int port = std::stoi(line.substr(colon + 1));
    std::this_thread::sleep_for(std::chrono::seconds(2)); // every worker started and reading
    const std::vector<std::int64_t> pids =
        numbers_after(http_get(port, "/api/converters"), "\"pid\":");

    const std::vector<std::int64_t> before = readings(port);
    const std::int64_t parent_before = cpu_ns(serve.pid());
    const std::int64_t workers_before = workers_cpu_ns(pids);
    const std::int64_t start = monotonic_ns();
    std::this_thread::sleep_for(std::chrono::seconds(window_s));
    const std::vector<std::int64_t> after = readings(port);
    const double seconds = static_cast<double>(monotonic_ns() - start) / 1e9;
    const std::int64_t parent_ns = cpu_ns(serve.pid()) - parent_before;
    const std::int64_t worker_ns = workers_cpu_ns(pids) - workers_before;
    if (before.size() != converters || after.size() != converters || pids.size() != converters)
        return {not_run("serve converters", "the status did not list four converters")};

    std::vector<double> rates;
    std::int64_t total = 0;
    for (int k = 0; k < converters; ++k) {
        rates.push_back(static_cast<double>(after[k] - before[k]) / seconds);
        total += after[k] - before[k];
    }
    if (total == 0)
        return {not_run("serve converters", "no readings; see converters-serve.log")};
    Row one = row_of("serve converters: direct log --interval 0", "/s", direct);
    Row each = row_of("serve 4 converters --interval 0, each", "/s", rates);
    const double slowest = *std::min_element(rates.begin(), rates.end()) / one.figure.median;
    each.ratio = each.figure.median / one.figure.median;
    each.ratio_to = "direct";
    each.goal = ">=0.95x direct, the slowest";
    each.verdict = verdict_of(slowest >= goal_ratio);
    char note[64];
    std::snprintf(note, sizeof note, "the slowest %.3fx", slowest);
    each.note = note;
    Row parent = row_of("serve 4 converters: parent CPU per reading", "us",
                        {static_cast<double>(parent_ns) / 1e3 / static_cast<double>(total)});
    Row workers = row_of("serve 4 converters: worker CPU per reading", "us",
                         {static_cast<double>(worker_ns) / 1e3 / static_cast<double>(total)});
    return {one, each, parent, workers};
}

} // namespace bench
