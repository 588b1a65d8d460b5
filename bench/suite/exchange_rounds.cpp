// How one round of exchanges runs, and the ratios over rounds.
#include "bench/suite/exchange_rounds.h"

#include "bench/suite/process.h"
#include "bench/support/pty_pair.h"
#include "bench/support/responder.h"

#include <chrono>
#include <fstream>
#include <sched.h>
#include <thread>

namespace bench {
namespace {

// Each turn pins this process to one CPU, starts a responder on a fresh pty, runs the contender to
// its end and turns the responder's request times into gaps. The gaps are pooled in the Contender
// for the spread, and each round's median is kept apart for the ratios. A contender that fails
// gets a refusal text and is skipped from then on.
constexpr std::size_t warmup = 100;
constexpr std::size_t per_round = 2000;

// Keeps the process, and all it starts, on the CPU that the scheduler finds
// for it on waking, while it lives.
class OneCpu {
  public:
    OneCpu() {
        sched_getaffinity(0, sizeof before_, &before_);
        // Sleeping makes the scheduler place the thread anew on waking. Threads and processes
        // started later inherit the mask, so this object must exist before the responder and the
        // contender do.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(sched_getcpu(), &one);
        sched_setaffinity(0, sizeof one, &one);
    }
    // Without the old mask back, the next turn could only pick the same CPU again.
    ~OneCpu() { sched_setaffinity(0, sizeof before_, &before_); }
    OneCpu(const OneCpu &) = delete;
    OneCpu &operator=(const OneCpu &) = delete;

  private:
    cpu_set_t before_;
};

// What a program said last on standard error: the reason it stopped.
std::string last_line(const std::string &path) {
    std::ifstream in(path);
    std::string last;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty())
            last = line;
    }
    return last;
}

// Never returns an empty text, since run_rounds takes an empty refusal to mean still running.
// Status 3 with nothing said gives "will not open the pty: exit 3".
std::string refusal_of(int status, const std::string &said) {
    if (status == 2)
        return "not built";
    const std::string why = said.empty() ? "exit " + std::to_string(status) : said;
    return (status == 3 ? "will not open the pty: " : "failed: ") + why;
}

void run_round(Contender &c, const Paths &paths) {
    PtyPair pty(PtyPair::Slave::left);
    Responder responder(pty.master(), warmup + per_round + 1);
    Launch launch;
    launch.argv = c.argv;
    launch.argv.push_back(std::to_string(warmup + per_round));
    launch.env = {{"QM384_COM1", pty.path()}};
    launch.stderr_path = paths.logs + "/exchange-" + c.name + ".log";
    const int status = Process(launch).wait();
    responder.stop();
    if (status != 0) {
        c.refusal = refusal_of(status, last_line(launch.stderr_path));
        return;
    }
    const std::vector<std::int64_t> &t = responder.request_times();
    std::vector<double> round;
    // The first gap kept runs from request 100 to 101, counting from 0; 2100 requests leave 1999
    // gaps.
    for (std::size_t k = warmup + 1; k < t.size(); ++k)
        round.push_back(static_cast<double>(t[k] - t[k - 1]));
    c.latencies_ns.insert(c.latencies_ns.end(), round.begin(), round.end());
    c.round_medians_ns.push_back(summarize(round).median);
}

} // namespace

void run_rounds(std::vector<Contender> &contenders, const Paths &paths, std::size_t rounds) {
    for (std::size_t round = 0; round < rounds; ++round) {
        for (std::size_t k = 0; k < contenders.size(); ++k) {
            // The start shifts by one each round: five contenders run as 0 1 2 3 4, then 1 2 3 4
            // 0.
            Contender &c = contenders[(round + k) % contenders.size()];
            const OneCpu pinned;
            if (c.refusal.empty())
                run_round(c, paths);
        }
    }
}

double ratio_of(const Contender &c, const Contender &reference) {
    std::vector<double> ratios;
    // Index k must mean the same round in both, so the reference needs at least as many medians as
    // c.
    for (std::size_t k = 0; k < c.round_medians_ns.size(); ++k)
        ratios.push_back(c.round_medians_ns[k] / reference.round_medians_ns[k]);
    return summarize(ratios).median;
}

Row latency_row(const std::string &name, const Contender &c, const Contender &reference,
                const std::string &ratio_to) {
    Row r;
    r.name = name;
    r.unit = "us";
    const Summary s = summarize(c.latencies_ns);
    r.figure = {s.reps, s.median / 1e3, s.p99 / 1e3, s.max / 1e3};
    r.ratio = ratio_of(c, reference);
    r.ratio_to = ratio_to;
    return r;
}

} // namespace bench
