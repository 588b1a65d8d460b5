// Exchange cost: every contender in its own process against the same
// in-process responder, which times the gap between two requests.
// Rounds alternate between contenders, each round in a different order, and
// each ratio to the floor is taken within a round and then over the rounds,
// so that drift of a shared machine hits all alike. Responder and contender
// share one CPU, picked afresh for each round: the figure is then the
// software's cost, not that of waking a thread on another CPU of a virtual
// machine.
#include "bench/suite/exchange_rounds.h"

#include <map>

namespace bench {
namespace {

constexpr std::size_t rounds = 11; // odd: the median is one round's

// Exchanges per second, one figure per exchange: median and the slow 1 %.
Row rate_row(const Contender &c, const Contender &floor) {
    Row r;
    r.name = "exchange " + c.name + " rate";
    r.unit = "/s";
    const Summary s = summarize(c.latencies_ns);
    r.figure = {s.reps, 1e9 / s.median, 1e9 / s.p99, 1e9 / s.max};
    r.ratio = 1 / ratio_of(c, floor);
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
    run_rounds(contenders, paths, rounds);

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
        rows.push_back(latency_row("exchange " + c.name + " latency", c, floor, "floor"));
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
