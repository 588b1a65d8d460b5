// qm384_bench RESULTS_JSON [SECTION...]: runs the suite (or the sections
// named: exchange paced timeout open alloc demo python cli serve converters cost fanout
// attach mqtt), prints one table and writes the same figures to RESULTS_JSON. Exits 1 when a row
// misses its goal.
#include "bench/suite/live_children.h"
#include "bench/suite/report.h"
#include "bench/suite/sections.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <exception>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string directory_of(const std::string &path) {
    return path.substr(0, path.rfind('/'));
}

std::string own_directory() {
    char path[PATH_MAX];
    // readlink writes no terminating null, so the string is built from the returned length. When
    // the link cannot be read, the current directory stands in.
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    return n > 0 ? directory_of(std::string(path, static_cast<std::size_t>(n))) : ".";
}

} // namespace

int main(int argc, char **argv) {
    if (argc < 2) {
        std::fprintf(
            stderr,
            "usage: %s RESULTS_JSON "
            "[exchange|paced|timeout|open|alloc|demo|python|cli|serve|converters|cost|fanout|"
            "attach|mqtt|alarms...]\n",
            argv[0]);
        return 2;
    }
    const std::string json = argv[1];
    const std::vector<std::string> chosen(argv + 2, argv + argc);
    const bench::Paths paths = {own_directory(), directory_of(json), QM384_WIN32_BIN,
                                QM384_WINE_RUN, QM384_SOURCE_DIR};
    mkdir(paths.logs.c_str(), 0755);
    bench::end_children_on_signals();

    const std::pair<const char *, std::function<std::vector<bench::Row>()>> sections[] = {
        {"exchange", [&] { return bench::exchange_rows(paths); }},
        {"paced", [&] { return bench::paced_rows(paths); }},
        {"timeout", [] { return bench::timeout_rows(); }},
        {"open", [] { return bench::open_rows(); }},
        {"alloc", [&] { return bench::allocation_rows(paths); }},
        {"demo", [&] { return bench::demo_rows(paths); }},
        {"python", [&] { return bench::python_rows(paths); }},
        {"cli", [&] { return bench::cli_rows(paths); }},
        {"serve", [&] { return bench::serve_rows(paths); }},
        {"converters", [&] { return bench::converter_rows(paths); }},
        {"cost", [&] { return bench::cost_rows(paths); }},
        {"fanout", [&] { return bench::fan_out_rows(paths); }},
        {"attach", [&] { return bench::attach_rows(paths); }},
        {"mqtt", [&] { return bench::mqtt_rows(paths); }},
        {"history", [&] { return bench::history_rows(paths); }},
        {"alarms", [&] { return bench::alarm_rows(paths); }},
        {"modbus", [&] { return bench::modbus_rows(paths); }},
    };
    std::vector<bench::Row> rows;
    try {
        for (const auto &[name, run] : sections) {
            if (!chosen.empty() && std::find(chosen.begin(), chosen.end(), name) == chosen.end())
                continue;
            std::fprintf(stderr, "bench: %s...\n", name);
            const std::vector<bench::Row> more = run();
            rows.insert(rows.end(), more.begin(), more.end());
        }
        const bench::Machine machine = bench::this_machine();
        bench::print_table(stdout, machine, rows);
        bench::write_json(json, machine, rows);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "bench: %s\n", e.what());
        return 2;
    }
    const bool missed = std::any_of(rows.begin(), rows.end(), [](const bench::Row &r) {
        return r.verdict == bench::Verdict::fail;
    });
    return missed ? 1 : 0;
}
