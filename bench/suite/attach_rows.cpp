// `qm384 read` on a port that a running qm384 serve holds: start to exit through the service
// against the direct read of a free port, on the instant simulator. A read through the service
// waits for its next reading, up to one of its intervals: the service reads every 10 ms here,
// and the reads start at phases spread over that interval.
#include "bench/suite/process.h"
#include "bench/suite/sections.h"
#include "bench/suite/tool_run.h"
#include "bench/support/clock.h"

#include <chrono>
#include <cstdlib>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace bench {
namespace {

constexpr int reps = 30;
constexpr double goal_ratio = 2;
constexpr int interval_ms = 10;

// Wall times of `qm384 read`, each started at another phase of the service's interval.
std::vector<double> read_times(const Paths &paths, const std::string &link, const char *log) {
    std::vector<double> ms;
    for (int k = 0; k < reps; ++k) {
        std::this_thread::sleep_for(std::chrono::microseconds(k * 3700 % (interval_ms * 1000)));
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
    const std::vector<double> direct = read_times(paths, link, "/attach-direct.log");
    Process serve(Launch{{paths.bin + "/qm384", "serve", "-p", link, "--interval",
                          std::to_string(interval_ms) + "ms", "--listen", "127.0.0.1:0"},
                         {},
                         false,
                         true,
                         paths.logs + "/attach-serve.log"});
    if (serve.read_line(10000).empty())
        return {
            not_run("cli read through serve", "qm384 serve did not start; see attach-serve.log")};
    const std::vector<double> attached = read_times(paths, link, "/attach-read.log");
    if (direct.empty() || attached.empty())
        return {not_run("cli read through serve", "a read failed; see attach-*.log")};
    Row d = row_of("cli read direct, start to exit", "ms", direct);
    Row a = row_of("cli read through serve, start to exit", "ms", attached);
    a.ratio = a.figure.median / d.figure.median;
    a.ratio_to = "direct";
    a.goal = "<=2x direct";
    a.verdict = verdict_of(*a.ratio <= goal_ratio);
    a.note = "serve reads every 10 ms; a read waits for its next reading";
    return {d, a};
}

} // namespace bench
