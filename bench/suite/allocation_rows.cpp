// Heap allocations per call, counted by the probe's malloc hook.
#include "bench/suite/process.h"
#include "bench/suite/sections.h"

#include <sstream>

namespace bench {

std::vector<Row> allocation_rows(const Paths &paths) {
    Launch launch;
    launch.argv = {paths.bin + "/qm384_bench_alloc"};
    launch.pipe_stdout = true;
    launch.stderr_path = paths.logs + "/alloc.log";
    Process probe(launch);
    std::vector<Row> rows;
    // An empty line ends the loop, whatever the reason; the exit status below tells a finished
    // probe from a failed one.
    for (std::string line; !(line = probe.read_line(10000)).empty();) {
        std::istringstream in(line);
        std::string call;
        in >> call;
        std::vector<double> counts;
        // For read_all 0 0 1 the counts are 0, 0 and 1.
        for (double c; in >> c;)
            counts.push_back(c);
        Row r;
        r.name = "allocations per " + call;
        r.unit = "allocs";
        r.figure = summarize(counts);
        r.goal = "0 in every call";
        // Judged by the maximum, so one allocation in a thousand calls misses the goal even though
        // the median is 0.
        r.verdict = verdict_of(r.figure.max == 0);
        rows.push_back(r);
    }
    // Waiting comes after reading, so the probe can't block on a full pipe. A failed probe
    // discards the rows already collected.
    if (probe.wait() != 0 || rows.empty())
        return {not_run("allocations", "the probe failed, see " + launch.stderr_path)};
    return rows;
}

} // namespace bench
