// `qm384 read` on a port that a running qm384 serve holds: start to exit through the service
// against the direct read of a free port, on the instant simulator, with the service reading
// every 10 ms, 100 ms and 1 s. The reads start at phases spread over the service's interval; the
// worker takes a reading on demand when its next slot is further away than a reading takes.
#include "bench/suite/process.h"
#include "bench/suite/sections.h"
#include "bench/suite/tool_run.h"
#include "bench/support/clock.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace bench {
namespace {

using std::chrono::milliseconds;

constexpr int reps = 30;
constexpr double goal_ratio = 1.5;
constexpr milliseconds intervals[] = {milliseconds(10), milliseconds(100), milliseconds(1000)};

// Wall times of `qm384 read`, the k-th started at k/reps of the way through an interval (in a
// shuffled order, so that the phases do not climb with the reads).
std::vector<double> read_times(const Paths &paths, const std::string &link, milliseconds interval,
                               const std::string &log) {
    std::vector<double> ms;
    for (int k = 0; k < reps; ++k) {
        std::this_thread::sleep_for(interval * (k * 7 % reps) / reps);
        const ToolRun run =
            run_to_end({paths.bin + "/qm384", "read", "-p", link}, "/dev/null", paths.logs + log);
        if (run.status != 0)
            return {};
        ms.push_back(run.wall_ms);
    }
    return ms;
}

// The environment variable set for the section, as it was once the section is over.
class Setting {
  public:
    Setting(const char *name, const std::string &value) : name(name) {
        const char *was = std::getenv(name);
        if (was != nullptr)
            before = was;
        setenv(name, value.c_str(), 1);
    }
    ~Setting() {
        if (before.empty())
            unsetenv(name);
        else
            setenv(name, before.c_str(), 1);
    }

  private:
    const char *name;
    std::string before;
};

std::string ms_text(double ms) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f ms", ms);
    return text;
}

// The reads through a serve that reads every `interval`, against the direct ones.
Row attached_row(const Paths &paths, const std::string &link, milliseconds interval,
                 const Row &direct) {
    const std::string every = std::to_string(interval.count()) + "ms";
    const std::string name = "cli read through serve at " + every + ", start to exit";
    Process serve(Launch{
        {paths.bin + "/qm384", "serve", "-p", link, "--interval", every, "--listen", "127.0.0.1:0"},
        {},
        false,
        true,
        paths.logs + "/attach-serve-" + every + ".log"});
    if (serve.read_line(10000).empty())
        return not_run(name, "qm384 serve did not start; see attach-serve-" + every + ".log");
    const std::vector<double> attached =
        read_times(paths, link, interval, "/attach-read-" + every + ".log");
    if (attached.empty())
        return not_run(name, "a read failed; see attach-read-" + every + ".log");
    Row a = row_of(name, "ms", attached);
    a.ratio = a.figure.median / direct.figure.median;
    a.ratio_to = "direct";
    a.goal = "<=1.5x direct, median and p95";
    a.verdict =
        verdict_of(*a.ratio <= goal_ratio && a.figure.p95 <= goal_ratio * direct.figure.p95);
    a.note = "p95 " + ms_text(a.figure.p95) + " against direct " + ms_text(direct.figure.p95);
    return a;
}

} // namespace

std::vector<Row> attach_rows(const Paths &paths) {
    const std::string link = paths.logs + "/attach-link";
    // The service's runtime file goes here, and the reads look for it here.
    const std::string runtime = paths.logs + "/attach-runtime";
    mkdir(runtime.c_str(), 0700);
    const Setting folder("XDG_RUNTIME_DIR", runtime);
    Process sim(Launch{{paths.bin + "/qm384-sim", "--lifeline", "--instant", "--link", link},
                       {},
                       true,
                       true,
                       paths.logs + "/attach-sim.log"});
    if (sim.read_line(5000).empty())
        return {not_run("cli read through serve", "qm384-sim did not start")};
    const std::vector<double> direct_ms =
        read_times(paths, link, milliseconds(0), "/attach-direct.log");
    if (direct_ms.empty())
        return {not_run("cli read through serve", "a direct read failed; see attach-direct.log")};
    Row direct = row_of("cli read direct, start to exit", "ms", direct_ms);
    direct.note = "p95 " + ms_text(direct.figure.p95);
    std::vector<Row> rows{direct};
    for (const milliseconds interval : intervals)
        rows.push_back(attached_row(paths, link, interval, direct));
    return rows;
}

} // namespace bench
