// Time-out precision and the cost of waiting: a device that never answers,
// and how long a read takes to give up, and how much CPU it burns meanwhile.
#include "bench/suite/sections.h"
#include "bench/support/clock.h"
#include "bench/support/pty_pair.h"

#include <cstdlib>
#include <qm384.h>
#include <sys/resource.h>

namespace bench {
namespace {

struct Setting {
    std::uint32_t timeout_ms;
    int reps;
};

// 5000 ms is what the demo opens with.
constexpr Setting settings[] = {{20, 30}, {100, 10}, {1000, 3}, {5000, 3}};
// The wait whose CPU time is reported.
constexpr std::uint32_t cpu_timeout_ms = 1000;
constexpr double goal_overshoot_ms = 2;
constexpr double goal_cpu_ms_per_s = 1;

double cpu_ms() {
    rusage u;
    getrusage(RUSAGE_SELF, &u);
    const auto ms = [](const timeval &t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; };
    return ms(u.ru_utime) + ms(u.ru_stime);
}

struct Waits {
    std::vector<double> overshoot_ms;
    std::vector<double> cpu_ms_per_s;
};

// Empty when the port would not open or a read did not time out.
Waits wait_out(const Setting &s) {
    Waits w;
    if (!QM384_Open(1, s.timeout_ms))
        return w;
    for (int k = 0; k < s.reps; ++k) {
        int16_t values[8];
        uint8_t error = 0;
        const double cpu_before = cpu_ms();
        const std::int64_t start = monotonic_ns();
        const int result = QM384_Read_All_Channel(values, &error);
        const double elapsed_ms = static_cast<double>(monotonic_ns() - start) / 1e6;
        const double cpu = cpu_ms() - cpu_before;
        if (result != 0 || error != QM384_RX_ERROR) {
            QM384_Close();
            return {};
        }
        w.overshoot_ms.push_back(elapsed_ms - s.timeout_ms);
        w.cpu_ms_per_s.push_back(cpu / (elapsed_ms / 1e3));
    }
    QM384_Close();
    return w;
}

} // namespace

std::vector<Row> timeout_rows() {
    PtyPair silent; // nobody reads or answers on the master side
    setenv("QM384_COM1", silent.path().c_str(), 1);
    std::vector<Row> rows;
    Waits timed;
    for (const Setting &s : settings) {
        const std::string name = "time-out " + std::to_string(s.timeout_ms) + " ms overshoot";
        Waits w = wait_out(s);
        if (w.overshoot_ms.empty()) {
            rows.push_back(not_run(name, "the read did not end in QM384_RX_ERROR"));
            continue;
        }
        Row r;
        r.name = name;
        r.unit = "ms";
        r.figure = summarize(w.overshoot_ms);
        r.goal = "median <=2 ms";
        r.verdict = verdict_of(r.figure.median <= goal_overshoot_ms);
        rows.push_back(r);
        if (s.timeout_ms == cpu_timeout_ms)
            timed = std::move(w);
    }
    if (timed.cpu_ms_per_s.empty())
        return rows;
    Row cpu;
    cpu.name = "CPU while waiting 1 s";
    cpu.unit = "ms/s";
    cpu.figure = summarize(timed.cpu_ms_per_s);
    cpu.goal = "p99 <1 ms per s waited";
    cpu.verdict = verdict_of(cpu.figure.p99 < goal_cpu_ms_per_s);
    rows.push_back(cpu);
    return rows;
}

} // namespace bench
