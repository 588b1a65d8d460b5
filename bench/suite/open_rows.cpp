// What QM384_Open costs now that it looks through /proc for another program
// that has the port open: measured with a few hundred processes more running.
#include "bench/suite/live_children.h"
#include "bench/suite/sections.h"
#include "bench/support/clock.h"
#include "bench/support/pty_pair.h"

#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <qm384.h>
#include <spawn.h>
#include <sys/wait.h>

extern char **environ;

namespace bench {
namespace {

constexpr int extra_processes = 300;
constexpr int opens = 50;
// The text in r.goal repeats this number, so change both together.
constexpr double goal_ms = 3;

// Idle processes that end with the suite.
class Sleepers {
  public:
    explicit Sleepers(int n) {
        // posix_spawnp takes pointers to non-const char, so the arguments are arrays and not
        // literals. A sleeper left behind still ends after 600 seconds.
        char sleep[] = "sleep", seconds[] = "600";
        char *argv[] = {sleep, seconds, nullptr};
        for (int k = 0; k < n; ++k) {
            pid_t pid;
            // A failed start is passed over, so there may be fewer than n; the row's name gives
            // the count found in /proc.
            if (posix_spawnp(&pid, "sleep", nullptr, nullptr, argv, environ) == 0) {
                pids.push_back(pid);
                track_child(pid);
            }
        }
    }
    ~Sleepers() {
        for (pid_t pid : pids) {
            kill(pid, SIGKILL);
            // Reaps the process; unreaped, it would stay in /proc as a zombie and still be counted
            // by processes_running.
            waitpid(pid, nullptr, 0);
            untrack_child(pid);
        }
    }
    std::vector<pid_t> pids;
};

int processes_running() {
    DIR *proc = opendir("/proc");
    int n = 0;
    // Entries that start with a digit are processes, one each however many threads they have.
    // Without /proc the count is 0.
    for (dirent *e; proc && (e = readdir(proc));)
        n += e->d_name[0] >= '1' && e->d_name[0] <= '9';
    if (proc)
        closedir(proc);
    return n;
}

} // namespace

std::vector<Row> open_rows() {
    // Named so that it lives to the end of the function: a temporary would end its processes
    // before the first open.
    const Sleepers sleepers(extra_processes);
    PtyPair pty;
    setenv("QM384_COM1", pty.path().c_str(), 1);
    std::vector<double> ms;
    for (int k = 0; k < opens; ++k) {
        const std::int64_t start = monotonic_ns();
        const int opened = QM384_Open(1, 1000);
        // The time is taken before QM384_Close runs, so closing is not part of the sample.
        ms.push_back(static_cast<double>(monotonic_ns() - start) / 1e6);
        // One failure drops the samples taken so far; the row is then reported as not run.
        if (!opened || !QM384_Close())
            return {not_run("open", "the port would not open and close")};
    }
    Row r;
    r.name = "open with " + std::to_string(processes_running()) + " processes";
    r.unit = "ms";
    r.figure = summarize(ms);
    r.goal = "median <=3 ms";
    r.verdict = verdict_of(r.figure.median <= goal_ms);
    return {r};
}

} // namespace bench
