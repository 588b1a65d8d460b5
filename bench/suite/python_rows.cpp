// The Python package's read_all() against the C call it makes, on the same
// line and responder, in alternating rounds: what ctypes and the package add.
#include "bench/suite/exchange_rounds.h"

namespace bench {
namespace {

constexpr std::size_t rounds = 11;
constexpr double goal = 1.25; // per call, against the C call

} // namespace

std::vector<Row> python_rows(const Paths &paths) {
    std::vector<Contender> contenders = {
        {"libqm384", {paths.bin + "/qm384_bench_client", "libqm384"}, {}, {}, {}},
        {"python", {"/usr/bin/python3", paths.bin + "/qm384_python_client.py"}, {}, {}, {}},
    };
    run_rounds(contenders, paths, rounds);
    const Contender &c_call = contenders[0];
    const Contender &python = contenders[1];
    if (!c_call.refusal.empty())
        return {not_run("python read_all", "the C client: " + c_call.refusal)};
    if (!python.refusal.empty())
        return {not_run("python read_all", python.refusal)};
    std::vector<Row> rows = {latency_row("python C call latency", c_call, c_call, "C"),
                             latency_row("python read_all latency", python, c_call, "C")};
    Row &row = rows.back();
    row.goal = "<=1.25x C";
    row.verdict = verdict_of(*row.ratio <= goal);
    return rows;
}

} // namespace bench
