// Paced like the real line: the simulator sends at 115200 8N1, so one
// exchange cannot be shorter than its 20 bytes on the wire. The floor on the
// same line shows what the simulator's own timing adds.
#include "bench/clients/client.h"
#include "bench/suite/process.h"
#include "bench/suite/sections.h"
#include "bench/support/clock.h"

#include <cstdio>
#include <unistd.h>

namespace bench {
namespace {

constexpr double wire_ms = 20 * 10 / 115200.0 * 1e3; // 20 bytes of 10 bits
constexpr int warmup = 20;
constexpr int exchanges = 400;
constexpr double goal_ratio = 1.05;

Row paced_row(const std::string &name, const std::string &path) {
    const std::unique_ptr<Client> client = make_client(name);
    if (!client->open(path.c_str()))
        return not_run("paced " + name, "cannot open " + path);
    std::vector<double> ms;
    for (int k = 0; k < warmup + exchanges; ++k) {
        const std::int64_t start = monotonic_ns();
        if (!client->exchange())
            return not_run("paced " + name, "an exchange failed");
        if (k >= warmup)
            ms.push_back(static_cast<double>(monotonic_ns() - start) / 1e6);
    }
    Row r;
    r.name = "paced " + name;
    r.unit = "ms";
    r.figure = summarize(ms);
    r.ratio = r.figure.median / wire_ms;
    r.ratio_to = "wire";
    return r;
}

} // namespace

std::vector<Row> paced_rows(const Paths &paths) {
    const std::string sim = paths.bin + "/qm384-sim";
    if (access(sim.c_str(), X_OK) != 0)
        return {not_run("paced", "qm384-sim not built")};
    Launch launch;
    launch.argv = {sim, "--lifeline"};
    launch.pipe_stdin = true;
    launch.pipe_stdout = true;
    launch.stderr_path = paths.logs + "/paced-sim.log";
    Process server(launch);
    const std::string path = server.read_line(5000);
    if (path.empty())
        return {not_run("paced", "qm384-sim did not start")};

    std::vector<Row> rows = {paced_row("floor", path), paced_row("libqm384", path)};
    const Row &floor = rows.front();
    Row &library = rows.back();
    if (library.ratio) {
        library.goal = "median <=1.05x wire";
        library.verdict = verdict_of(*library.ratio <= goal_ratio);
    }
    // What the library adds over the least any program can do on the same line.
    if (library.ratio && floor.ratio) {
        char note[64];
        std::snprintf(note, sizeof note, "%.3fx the floor on this line",
                      library.figure.median / floor.figure.median);
        library.note = note;
    }
    return rows;
}

} // namespace bench
