// Exchange cost: every contender in its own process against the same
// in-process responder, which times the gap between two requests.
// Rounds alternate between contenders, each round in a different order, and
// each ratio to the floor is taken within a round and then over the rounds,
// so that drift of a shared machine hits all alike. Responder and contender
// share one CPU, picked afresh for each round: the figure is then the
// software's cost, not that of waking a thread on another CPU of a virtual
// machine.
#include "process.h"
#include "pty_pair.h"
#include "responder.h"
#include "sections.h"

#include <chrono>
#include <fstream>
#include <map>
#include <sched.h>
#include <thread>

namespace bench {
namespace {

constexpr std::size_t rounds = 11; // odd: the median is one round's
constexpr std::size_t warmup = 100;
constexpr std::size_t per_round = 2000;

struct Contender {
    std::string name;
    std::vector<std::string> argv; // the count follows
    std::vector<double> latencies_ns;
    std::vector<double> round_medians_ns;
    std::string refusal; // set once it would not run
};

// Keeps the process, and all it starts, on the CPU that the scheduler finds
// for it on waking, while it lives.
class OneCpu {
  public:
    OneCpu() {
        sched_getaffinity(0, sizeof before_, &before_);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(sched_getcpu(), &one);
        sched_setaffinity(0, sizeof one, &one);
    }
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
    for (std::size_t k = warmup + 1; k < t.size(); ++k)
        round.push_back(static_cast<double>(t[k] - t[k - 1]));
    c.latencies_ns.insert(c.latencies_ns.end(), round.begin(), round.end());
    c.round_medians_ns.push_back(summarize(round).median);
}

// The median over the rounds of the contender's time against the floor's.
double ratio_to_floor(const Contender &c, const Contender &floor) {
    std::vector<double> ratios;
    for (std::size_t k = 0; k < c.round_medians_ns.size(); ++k)
        ratios.push_back(c.round_medians_ns[k] / floor.round_medians_ns[k]);
    return summarize(ratios).median;
}

Row latency_row(const Contender &c, const Contender &floor) {
    Row r;
    r.name = "exchange " + c.name + " latency";
    r.unit = "us";
    const Summary s = summarize(c.latencies_ns);
    r.figure = {s.reps, s.median / 1e3, s.p99 / 1e3, s.max / 1e3};
    r.ratio = ratio_to_floor(c, floor);
    r.ratio_to = "floor";
    return r;
}

// Exchanges per second, one figure per exchange: median and the slow 1 %.
Row rate_row(const Contender &c, const Contender &floor) {
    Row r;
    r.name = "exchange " + c.name + " rate";
    r.unit = "/s";
    const Summary s = summarize(c.latencies_ns);
    r.figure = {s.reps, 1e9 / s.median, 1e9 / s.p99, 1e9 / s.max};
    r.ratio = 1 / ratio_to_floor(c, floor);
    r.ratio_to = "floor";
    return r;
}

} // namespace

std::vector<Row> exchange_rows(const Paths &paths) {
    const std::string client = paths.bin + "/qm384_bench_client";
    std::vector<Contender> contenders = {
        {"floor", {client, "floor"}, {}, {}, {}},
        {"libqm384", {client, "libqm384"}, {}, {}, {}},
        {"qt-serialport", {client, "qt-serialport"}, {}, {}, {}},
        {"pyserial", {"/usr/bin/python3", paths.bin + "/pyserial_client.py"}, {}, {}, {}},
        {"libserialport", {client, "libserialport"}, {}, {}, {}},
    };
    for (std::size_t round = 0; round < rounds; ++round) {
        for (std::size_t k = 0; k < contenders.size(); ++k) {
            Contender &c = contenders[(round + k) % contenders.size()];
            const OneCpu pinned;
            if (c.refusal.empty())
                run_round(c, paths);
        }
    }

    const Contender &floor = contenders[0];
    if (!floor.refusal.empty())
        return {not_run("exchange floor", floor.refusal)};
    std::vector<Row> rows;
    std::map<std::string, double> rate; // ratio to the floor, of each that ran
    for (const Contender &c : contenders) {
        if (!c.refusal.empty()) {
            rows.push_back(not_run("exchange " + c.name, c.refusal));
            continue;
        }
        rows.push_back(latency_row(c, floor));
        rows.push_back(rate_row(c, floor));
        rate[c.name] = *rows.back().ratio;
    }

    // The library's goal: near the floor, level with Qt, ahead of pyserial.
    for (Row &r : rows) {
        if (r.name != "exchange libqm384 rate")
            continue;
        const double own = *r.ratio;
        bool met = own >= 0.9;
        r.goal = ">=0.90x floor";
        if (rate.count("qt-serialport")) {
            met &= own >= rate["qt-serialport"];
            r.goal += ", >=Qt";
        }
        if (rate.count("pyserial")) {
            met &= own > rate["pyserial"];
            r.goal += ", >pyserial";
        }
        r.verdict = verdict_of(met);
    }
    return rows;
}

} // namespace bench
