// Exchange cost: every contender in its own process against the same
// in-process responder, which times the gap between two requests. Rounds
// alternate between contenders so that drift of the machine hits all alike.
#include "process.h"
#include "pty_pair.h"
#include "responder.h"
#include "sections.h"

#include <fstream>
#include <map>

namespace bench {
namespace {

constexpr int rounds = 5;
constexpr std::size_t warmup = 200;
constexpr std::size_t per_round = 4000;

struct Contender {
    std::string name;
    std::vector<std::string> argv; // the count follows
    std::vector<double> latencies_ns;
    std::string refusal; // set once it would not run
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
    PtyPair pty;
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
    for (std::size_t k = warmup + 1; k < t.size(); ++k)
        c.latencies_ns.push_back(static_cast<double>(t[k] - t[k - 1]));
}

Row latency_row(const Contender &c, const Summary &floor) {
    Row r;
    r.name = "exchange " + c.name + " latency";
    r.unit = "us";
    const Summary s = summarize(c.latencies_ns);
    r.figure = {s.reps, s.median / 1e3, s.p99 / 1e3, s.max / 1e3};
    r.ratio = s.median / floor.median;
    r.ratio_to = "floor";
    return r;
}

// Exchanges per second, one figure per exchange: median and the slow 1 %.
Row rate_row(const Contender &c, const Summary &floor) {
    Row r;
    r.name = "exchange " + c.name + " rate";
    r.unit = "/s";
    const Summary s = summarize(c.latencies_ns);
    r.figure = {s.reps, 1e9 / s.median, 1e9 / s.p99, 1e9 / s.max};
    r.ratio = floor.median / s.median;
    r.ratio_to = "floor";
    return r;
}

} // namespace

std::vector<Row> exchange_rows(const Paths &paths) {
    const std::string client = paths.bin + "/qm384_bench_client";
    std::vector<Contender> contenders = {
        {"floor", {client, "floor"}, {}, {}},
        {"libqm384", {client, "libqm384"}, {}, {}},
        {"qt-serialport", {client, "qt-serialport"}, {}, {}},
        {"pyserial", {"/usr/bin/python3", paths.bin + "/pyserial_client.py"}, {}, {}},
        {"libserialport", {client, "libserialport"}, {}, {}},
    };
    for (int round = 0; round < rounds; ++round) {
        for (Contender &c : contenders) {
            if (c.refusal.empty())
                run_round(c, paths);
        }
    }

    std::vector<Row> rows;
    if (!contenders[0].refusal.empty())
        return {not_run("exchange floor", contenders[0].refusal)};
    const Summary floor = summarize(contenders[0].latencies_ns);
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
