// The service's history on a store as a year of use leaves it (four converters: a year of minute
// and hour buckets, the last 7 days raw at 10 readings/s): a 30-day /api/history, a 24-hour view
// at 2000 points, the service's CPU with the store on against off at 4 converters x 100
// readings/s, and an export of 24 h of one converter to HDF5 beside the same as CSV.
#include "bench/suite/http_get.h"
#include "bench/suite/sections.h"
#include "bench/suite/served.h"
#include "bench/suite/sim_link.h"
#include "bench/suite/tool_run.h"
#include "bench/support/clock.h"
#include "service/history/iso_time.h"
#include "service/history/schema.h"

#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <filesystem>

namespace bench {
namespace {

namespace history = qm384::service::history;

constexpr int converters = 4;
constexpr std::int64_t s_ns = 1'000'000'000;
constexpr std::int64_t raw_days = 7;
constexpr std::int64_t minute_days = 365;
constexpr int queries = 10;
constexpr double goal_30_days_ms = 200;
constexpr double goal_24_hours_ms = 300;
constexpr double goal_cpu_more_percent = 2;
constexpr double goal_export_s = 5;
constexpr double goal_size_percent = 40;

std::int64_t now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Made once per logs folder: filling it takes a minute.
std::string filled_store(const Paths &paths, std::string &why) {
    const std::string path =
        std::filesystem::absolute(paths.logs + "/history-year.sqlite").string();
    if (std::filesystem::exists(path + ".filled"))
        return path;
    std::filesystem::remove(path);
    history::OpenedStore opened = history::open_store(path);
    if (!opened.refusal.empty()) {
        why = opened.refusal;
        return "";
    }
    history::Database &db = opened.db;
    const std::int64_t end = now_ns() / (60 * s_ns) * (60 * s_ns);
    std::string values, means;
    for (int k = 0; k < 8; ++k) {
        // A slow swing with a few LSB of noise, as a real signal compresses.
        values += ", " + std::to_string(500 + 400 * k) + " + (i / 10) % 600 + abs(random() % 8)";
        means += ", 1500 + (i % 60) * " + std::to_string(k + 1);
    }
    for (int c = 0; c < converters; ++c) {
        const std::string id = std::to_string(c + 1);
        std::string sql = "BEGIN; INSERT INTO converter(id, name) VALUES(" + id + ", 'c" +
                          std::to_string(c) + "');";
        sql += "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
               std::to_string(raw_days * 86400 * 10) + ") INSERT INTO raw SELECT " + id + ", " +
               std::to_string(end - raw_days * 86400 * s_ns) + " + i * 100000000, 700, 0, 0" +
               values + " FROM n;";
        for (const auto &[table, width, count] :
             {std::tuple<const char *, std::int64_t, std::int64_t>{"bucket_1m", 60,
                                                                   minute_days * 1440},
              {"bucket_1h", 3600, minute_days * 24}})
            sql +=
                std::string("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE "
                            "i < ") +
                std::to_string(count) + ") INSERT INTO " + table + " SELECT " + id + ", (" +
                std::to_string(end / s_ns / width * width - count * width) + " + i * " +
                std::to_string(width) + ") * 1000000000, " + std::to_string(width * 10) + ", " +
                "1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000" + means +
                ", 3000, 3000, 3000, 3000, 3000, 3000, 3000, 3000 FROM n;";
        if (const history::DbError e = db.exec(sql + "COMMIT;")) {
            why = e.message;
            return "";
        }
    }
    db.close();
    std::FILE *stamp = std::fopen((path + ".filled").c_str(), "w");
    if (stamp)
        std::fclose(stamp);
    return path;
}

std::vector<double> query_ms(int port, const std::string &target) {
    std::vector<double> out;
    for (int k = 0; k < queries; ++k) {
        const std::int64_t start = monotonic_ns();
        const std::string body = http_get(port, target);
        if (body.find("\"rows\":[{") == std::string::npos)
            return {};
        out.push_back(static_cast<double>(monotonic_ns() - start) / 1e6);
    }
    return out;
}

void views(const Paths &paths, const std::string &store, std::vector<Row> &rows) {
    SimLink sim(paths, "history-views", true);
    Served serve =
        start_serve(paths, sim.link, "100ms", "serve-history-views.log",
                    {"--name", sim.link + "=c0", "--record-dir", paths.logs, "--history", store});
    const std::int64_t now = now_ns();
    const auto target = [&](std::int64_t span_s, int points) {
        return "/api/history?converter=c0&from=" + history::iso_time_text(now - span_s * s_ns) +
               "&points=" + std::to_string(points);
    };
    Row month = row_of("history: 30-day /api/history", "ms",
                       query_ms(serve.port, target(30 * 86400, 2000)));
    month.goal = "median <200 ms";
    month.verdict = verdict_of(month.figure.reps > 0 && month.figure.median < goal_30_days_ms);
    Row day =
        row_of("history: 24 h view, 2000 points", "ms", query_ms(serve.port, target(86400, 2000)));
    day.goal = "median <300 ms";
    day.verdict = verdict_of(day.figure.reps > 0 && day.figure.median < goal_24_hours_ms);
    rows.push_back(month);
    rows.push_back(day);
}

void cpu_on_off(const Paths &paths, std::vector<Row> &rows) {
    const auto cpu = [&](bool on) {
        std::vector<std::unique_ptr<SimLink>> sims;
        std::vector<std::string> more{"--record-dir", paths.logs, "--history",
                                      on ? "history-cpu.sqlite" : ""};
        for (int k = 0; k < converters; ++k) {
            sims.push_back(
                std::make_unique<SimLink>(paths, "history-cpu-" + std::to_string(k), true));
            if (k > 0)
                more.insert(more.end(), {"-p", sims.back()->link});
        }
        Served serve =
            start_serve(paths, sims[0]->link, "10ms",
                        std::string("serve-history-") + (on ? "on" : "off") + ".log", more);
        sleep_ms(2000);
        return cpu_percent(serve.process->pid(), 10);
    };
    Row off = row_of("history: serve CPU, store off, 4 x 100/s", "%", cpu(false));
    Row on = row_of("history: serve CPU, store on, 4 x 100/s", "%", cpu(true));
    on.ratio = on.figure.median / off.figure.median;
    on.ratio_to = "store off";
    on.goal = "median <2 % of a core more";
    on.verdict = verdict_of(on.figure.median - off.figure.median < goal_cpu_more_percent);
    rows.push_back(off);
    rows.push_back(on);
}

void export_day(const Paths &paths, const std::string &store, std::vector<Row> &rows) {
    const std::string from = history::iso_time_text(now_ns() - 86400 * s_ns);
    const auto run = [&](const std::string &out) {
        std::filesystem::remove(out);
        return run_to_end({paths.bin + "/qm384", "export", "--history", store, "--converter", "c0",
                           "--from", from, "-o", out},
                          "/dev/null", paths.logs + "/history-export.log");
    };
    std::vector<double> seconds;
    ToolRun h5;
    for (int k = 0; k < 3; ++k) {
        h5 = run(paths.logs + "/history-day.h5");
        seconds.push_back(h5.wall_ms / 1e3);
    }
    const ToolRun csv = run(paths.logs + "/history-day.csv");
    if (h5.status != 0 || csv.status != 0) {
        rows.push_back(not_run("history: export 24 h to HDF5", "see history-export.log"));
        return;
    }
    Row time = row_of("history: export 24 h to HDF5", "s", seconds);
    time.goal = "median <5 s";
    time.verdict = verdict_of(time.figure.median < goal_export_s);
    const double size =
        100.0 * static_cast<double>(std::filesystem::file_size(paths.logs + "/history-day.h5")) /
        static_cast<double>(std::filesystem::file_size(paths.logs + "/history-day.csv"));
    Row ratio = row_of("history: HDF5 size of the CSV's", "%", {size});
    ratio.goal = "<40 %";
    ratio.verdict = verdict_of(size < goal_size_percent);
    ratio.note =
        std::to_string(std::filesystem::file_size(paths.logs + "/history-day.h5") >> 10) + " KiB";
    rows.push_back(time);
    rows.push_back(ratio);
}

} // namespace

std::vector<Row> history_rows(const Paths &paths) {
    std::vector<Row> rows;
    std::string why;
    const std::string store = filled_store(paths, why);
    if (store.empty()) {
        rows.push_back(not_run("history: a year's store", why));
        return rows;
    }
    views(paths, store, rows);
    export_day(paths, store, rows);
    cpu_on_off(paths, rows);
    return rows;
}

} // namespace bench
