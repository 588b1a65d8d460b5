// qm384 serve on the instant responder: its CPU with one page's event stream
// connected at 10 readings/s, the time from a request to its event on the
// wire, a page load with an hour of history in the ring, and its memory after
// a minute's and after two hours' worth of readings.
#include "clock.h"
#include "proc_usage.h"
#include "process.h"
#include "pty_pair.h"
#include "responder.h"
#include "sections.h"

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <sstream>
#include <thread>

namespace bench {
namespace {

constexpr int cpu_window_s = 10;
constexpr double goal_cpu_percent = 1;
constexpr double goal_latency_ms = 5;
constexpr double goal_first_chart_ms = 1000;
constexpr double rss_tolerance_mib = 0.5;
constexpr std::uint64_t minute_readings = 600;  // a minute at 10 readings/s
constexpr std::uint64_t hours_readings = 72000; // two hours: the ring has turned twice

void sleep_ms(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

struct Served {
    std::unique_ptr<Process> process;
    int port = 0;
};

Served start_serve(const Paths &paths, const std::string &device, const std::string &interval,
                   const std::string &log) {
    Served s;
    s.process =
        std::make_unique<Process>(Launch{{paths.bin + "/qm384", "serve", "-p", device, "--interval",
                                          interval, "--timeout", "5s", "--listen", "127.0.0.1:0"},
                                         {},
                                         false,
                                         true,
                                         paths.logs + "/" + log});
    const std::string line = s.process->read_line(10000);
    const std::size_t colon = line.rfind(':');
    if (colon == std::string::npos)
        throw std::runtime_error("qm384 serve did not start: see " + log);
    s.port = std::stoi(line.substr(colon + 1));
    return s;
}

// One page's event stream: the arrival time of each reading, by sequence number.
class EventClient {
  public:
    explicit EventClient(int port) : client_("127.0.0.1", port) {
        thread_ = std::thread([this] {
            client_.Get("/api/events", [this](const char *data, std::size_t size) {
                const std::int64_t now = monotonic_ns();
                // A chunk may end inside a line: the rest comes with the next one.
                partial_.append(data, size);
                std::lock_guard<std::mutex> lock(mutex_);
                std::size_t start = 0;
                for (std::size_t end; (end = partial_.find('\n', start)) != std::string::npos;
                     start = end + 1) {
                    if (partial_.compare(start, 4, "id: ") == 0)
                        arrivals_.emplace_back(
                            std::stoull(partial_.substr(start + 4, end - start - 4)), now);
                }
                partial_.erase(0, start);
                return !stop_;
            });
        });
    }
    ~EventClient() {
        stop_ = true;
        client_.stop();
        thread_.join();
    }
    std::vector<std::pair<std::uint64_t, std::int64_t>> arrivals() {
        std::lock_guard<std::mutex> lock(mutex_);
        return arrivals_;
    }

  private:
    httplib::Client client_;
    std::string partial_; // the event stream's unfinished line
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::vector<std::pair<std::uint64_t, std::int64_t>> arrivals_;
    std::thread thread_;
};

std::uint64_t readings_of(httplib::Client &c) {
    const auto res = c.Get("/api/status");
    if (!res)
        return 0;
    const std::size_t at = res->body.find("\"readings\":");
    return at == std::string::npos ? 0 : std::stoull(res->body.substr(at + 11));
}

// Over one connection, as a page's polling would be.
void wait_for_readings(httplib::Client &status, std::uint64_t count) {
    const auto bound = std::chrono::steady_clock::now() + std::chrono::minutes(3);
    while (readings_of(status) < count) {
        if (std::chrono::steady_clock::now() > bound)
            throw std::runtime_error("qm384 serve did not reach " + std::to_string(count) +
                                     " readings");
        sleep_ms(20);
    }
}

Row row(std::string name, std::string unit, std::vector<double> samples) {
    Row r;
    r.name = std::move(name);
    r.unit = std::move(unit);
    r.figure = summarize(std::move(samples));
    return r;
}

void cpu_and_latency(const Paths &paths, std::vector<Row> &rows) {
    PtyPair line(PtyPair::Slave::left); // qm384 serve, another process, opens it
    Responder responder(line.master(), 1000);
    Served serve = start_serve(paths, line.path(), "100ms", "serve-cpu.log");
    EventClient page(serve.port);
    sleep_ms(1500);
    std::vector<double> cpu;
    std::int64_t before = cpu_ns(serve.process->pid());
    for (int s = 0; s < cpu_window_s; ++s) {
        const std::int64_t start = monotonic_ns();
        sleep_ms(1000);
        const std::int64_t now = cpu_ns(serve.process->pid());
        cpu.push_back(100.0 * static_cast<double>(now - before) /
                      static_cast<double>(monotonic_ns() - start));
        before = now;
    }
    const auto arrivals = page.arrivals();
    responder.stop();
    const std::vector<std::int64_t> &requests = responder.request_times();
    std::vector<double> latency;
    for (const auto &[seq, at] : arrivals) {
        if (seq >= 1 && seq <= requests.size())
            latency.push_back(static_cast<double>(at - requests[seq - 1]) / 1e6);
    }
    Row c = row("serve CPU, one page, 10 /s", "%", cpu);
    c.goal = "median <1 % of a core";
    c.verdict = verdict_of(c.figure.median < goal_cpu_percent);
    Row l = row("serve request to event", "ms", latency);
    l.goal = "median <5 ms";
    l.verdict = verdict_of(l.figure.median < goal_latency_ms);
    rows.push_back(c);
    rows.push_back(l);
}

void memory_and_page_load(const Paths &paths, std::vector<Row> &rows) {
    PtyPair line(PtyPair::Slave::left);
    Responder responder(line.master(), hours_readings + 1000);
    Served serve = start_serve(paths, line.path(), "0", "serve-rss.log");
    double minute = 0, hours = 0;
    {
        EventClient page(serve.port);
        httplib::Client status("127.0.0.1", serve.port);
        status.set_keep_alive(true);
        wait_for_readings(status, minute_readings);
        minute = rss_mib(serve.process->pid());
        wait_for_readings(status, hours_readings);
        hours = rss_mib(serve.process->pid());
    }
    // From here on a reading now and then: the ring stays full for the page.
    responder.stop();

    Row m = row("serve RSS after 600 readings", "MiB", {minute});
    Row h = row("serve RSS after 72000 readings", "MiB", {hours});
    h.goal = "= RSS after 600 (+-0.5 MiB)";
    h.verdict = verdict_of(hours - minute <= rss_tolerance_mib);
    rows.push_back(m);
    rows.push_back(h);

    Process node(Launch{{"node", paths.source + "/bench/serve/page_load.mjs",
                         "http://127.0.0.1:" + std::to_string(serve.port) + "/", "5"},
                        {},
                        false,
                        true,
                        paths.logs + "/serve-page-load.log"});
    std::vector<double> first_chart, kib;
    std::string shown;
    for (std::string out; !(out = node.read_line(60000)).empty();) {
        std::istringstream fields(out);
        double ms = 0, bytes = 0;
        fields >> ms >> bytes >> shown;
        first_chart.push_back(ms);
        kib.push_back(bytes / 1024);
    }
    if (node.wait() != 0 || first_chart.empty()) {
        rows.push_back(not_run("serve page load, 1 h history", "see serve-page-load.log"));
        return;
    }
    Row p = row("serve page load, 1 h history", "ms", first_chart);
    p.goal = "time to first chart <1 s";
    p.verdict = verdict_of(p.figure.median < goal_first_chart_ms);
    p.note = shown + " samples";
    rows.push_back(p);
    rows.push_back(row("serve page load bytes", "KiB", kib));
}

} // namespace

std::vector<Row> serve_rows(const Paths &paths) {
    std::vector<Row> rows;
    cpu_and_latency(paths, rows);
    memory_and_page_load(paths, rows);
    return rows;
}

} // namespace bench
