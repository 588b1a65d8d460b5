// The qm384 tool: how close `log --interval 0` comes to the floor on the paced
// line, what a reading costs it and whether its memory grows with the count,
// and how long `read` takes from start to exit against the library call alone.
#include "bench/clients/client.h"
#include "bench/suite/process.h"
#include "bench/suite/sections.h"
#include "bench/suite/sim_link.h"
#include "bench/suite/tool_run.h"
#include "bench/support/clock.h"

#include "qm384.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <unistd.h>

namespace bench {
namespace {

// Three row builders run one after another, each with a simulator link of its own that lasts as
// long as the function. They start the tool as a separate process through run_to_end, take its
// rate from the CSV it wrote, or its CPU, memory and wall time from the ToolRun, and fold the
// samples into rows. A failure inside a builder replaces all its rows by a single not_run row, and
// the other builders still run. The goals are also spelt out as text in the rows, so a changed
// limit must be changed there too.
constexpr double wire_per_s = 115200 / 10.0 / 20; // 20 bytes of 10 bits: 576 readings/s
constexpr double goal_ratio = 0.97;
constexpr int rate_rounds = 7;
constexpr int rate_readings = 800;
constexpr int read_reps = 30;
constexpr double growth_allowed_mib = 1.0;
// Kept as text because each count is both a command-line argument and part of a row's name;
// cost_rows turns the large one back into a number with atof.
const char small_count[] = "10";
const char large_count[] = "1000000";

// Times 800 exchanges made in this process, starting the clock only once the link is open. A
// return of 0 means that the open or an exchange failed, which rate_rows checks for; 800 exchanges
// in 1.4 s give about 571 /s.
double floor_rate(const std::string &path) {
    const std::unique_ptr<Client> client = make_client("floor");
    if (!client->open(path.c_str()))
        return 0;
    const std::int64_t start = monotonic_ns();
    for (int k = 0; k < rate_readings; ++k) {
        if (!client->exchange())
            return 0;
    }
    return rate_readings * 1e9 / static_cast<double>(monotonic_ns() - start);
}

std::vector<Row> rate_rows(const Paths &paths, const std::string &tool) {
    SimLink sim(paths, "cli-paced", false);
    if (!sim.started)
        return {not_run("cli log rate", "qm384-sim did not start")};
    const std::string csv = paths.logs + "/cli-rate.csv";
    std::vector<double> floors, tools;
    for (int round = 0; round < rate_rounds; ++round) {
        // The floor's client is destroyed when floor_rate returns, before the tool starts on the
        // same link. Taking turns within a round spreads slow spells of the machine over both.
        floors.push_back(floor_rate(sim.link));
        const ToolRun run = run_to_end({tool, "log", "-p", sim.link, "--interval", "0", "--count",
                                        std::to_string(rate_readings), "-o", csv},
                                       "/dev/null", paths.logs + "/cli-rate.log");
        if (run.status != 0 || floors.back() == 0)
            return {not_run("cli log rate", "a run failed; see cli-rate.log")};
        tools.push_back(log_rate(csv));
    }
    Row floor = row_of("cli paced floor rate", "/s", floors);
    floor.ratio = floor.figure.median / wire_per_s;
    floor.ratio_to = "wire";
    Row log = row_of("cli log --interval 0 rate", "/s", tools);
    // Median over median, not a ratio per round: 565 /s against a floor of 571 /s gives 0.989,
    // which meets 0.97.
    log.ratio = log.figure.median / floor.figure.median;
    log.ratio_to = "floor";
    log.goal = ">=0.97x floor";
    log.verdict = verdict_of(*log.ratio >= goal_ratio);
    char note[64];
    std::snprintf(note, sizeof note, "%.3fx the wire's 576 /s", log.figure.median / wire_per_s);
    log.note = note;
    return {floor, log};
}

std::vector<Row> cost_rows(const Paths &paths, const std::string &tool) {
    SimLink sim(paths, "cli-instant", true);
    if (!sim.started)
        return {not_run("cli log cost", "qm384-sim did not start")};
    const std::string csv = paths.logs + "/cli-cost.csv";
    const auto run = [&](const char *count) {
        return run_to_end(
            {tool, "log", "-p", sim.link, "--interval", "0", "--count", count, "-o", csv},
            "/dev/null", paths.logs + "/cli-cost.log");
    };
    const ToolRun small = run(small_count);
    const ToolRun large = run(large_count);
    if (small.status != 0 || large.status != 0)
        return {not_run("cli log cost", "a run failed; see cli-cost.log")};
    // Milliseconds become microseconds, shared among a million readings, so that start-up hardly
    // counts: 5000 ms of CPU comes to 5 us a reading.
    Row cpu =
        row_of("cli log CPU per reading", "us", {large.cpu_ms * 1e3 / std::atof(large_count)});
    Row rss_small =
        row_of(std::string("cli log RSS after ") + small_count, "MiB", {small.peak_rss_mib});
    Row rss_large =
        row_of(std::string("cli log RSS after ") + large_count, "MiB", {large.peak_rss_mib});
    rss_large.goal = "<= RSS after 10 + 1 MiB";
    // The run of 10 shows the tool's footprint before any growth. The 999,990 further readings may
    // add 1 MiB, about one byte each, so keeping even one 16-bit value per reading would miss the
    // goal.
    rss_large.verdict = verdict_of(large.peak_rss_mib <= small.peak_rss_mib + growth_allowed_mib);
    return {cpu, rss_small, rss_large};
}

std::vector<Row> read_rows(const Paths &paths, const std::string &tool) {
    SimLink sim(paths, "cli-read", true);
    if (!sim.started)
        return {not_run("cli read", "qm384-sim did not start")};
    std::vector<double> tool_ms, call_ms;
    // The library finds port 77 through this variable, so its number must match the one given to
    // QM384_Open, and it must be set before that call.
    setenv("QM384_COM77", sim.link.c_str(), 1);
    for (int k = 0; k < read_reps; ++k) {
        const ToolRun run =
            run_to_end({tool, "read", "-p", sim.link}, "/dev/null", paths.logs + "/cli-read.log");
        if (run.status != 0)
            return {not_run("cli read", "a run failed; see cli-read.log")};
        tool_ms.push_back(run.wall_ms);
        std::int16_t values[8];
        std::uint8_t error;
        const std::int64_t start = monotonic_ns();
        // The read is tried only after a successful open, while the close runs either way, ahead
        // of the check. The time taken below therefore covers open, read and close.
        const bool ok = QM384_Open(77, 1000) == 1 && QM384_Read_All_Channel(values, &error) == 1;
        QM384_Close();
        if (!ok)
            return {not_run("cli read", "the library call failed")};
        call_ms.push_back(static_cast<double>(monotonic_ns() - start) / 1e6);
    }
    Row call = row_of("cli read: library call alone", "ms", call_ms);
    Row read = row_of("cli read start to exit", "ms", tool_ms);
    read.ratio = read.figure.median / call.figure.median;
    read.ratio_to = "call";
    return {call, read};
}

} // namespace

std::vector<Row> cli_rows(const Paths &paths) {
    const std::string tool = paths.bin + "/qm384";
    if (access(tool.c_str(), X_OK) != 0 || access((paths.bin + "/qm384-sim").c_str(), X_OK) != 0)
        return {not_run("cli", "qm384 or qm384-sim not built")};
    std::vector<Row> rows = rate_rows(paths, tool);
    // A braced list is evaluated from left to right, so cost_rows ends before read_rows starts and
    // the measurements do not disturb each other.
    for (std::vector<Row> more : {cost_rows(paths, tool), read_rows(paths, tool)})
        rows.insert(rows.end(), more.begin(), more.end());
    return rows;
}

} // namespace bench
