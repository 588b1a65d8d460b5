// qm384 serve on the instant responder: its CPU with one page's event stream
// connected at 10 readings/s, the time from a request to its event on the
// wire, the same with 1000 pages, a page and /metrics answered beside slow and
// idle connections, /api/status and the memory beside a flood of history requests, a page load with
// an hour of history in the ring, and its memory after a minute's and after two hours' worth of
// readings and after oversized requests; and apart, the fan-out of one converter to 50 pages, its
// CPU with MQTT beside the same without, and with 64 alarms beside none, and the time from a raise
// to its MQTT message, webhook and command.
#include "bench/suite/http_get.h"
#include "bench/suite/modbus_poller.h"
#include "bench/suite/proc_usage.h"
#include "bench/suite/process.h"
#include "bench/suite/sections.h"
#include "bench/suite/served.h"
#include "bench/support/clock.h"
#include "bench/support/pty_pair.h"
#include "bench/support/responder.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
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
constexpr int crowd = 1000;
constexpr int fan_out = 50;
constexpr double goal_fan_out_cpu_percent = 5;
constexpr double goal_fan_out_p99_ms = 20;
constexpr double attack_slack_mib = 16;
constexpr std::uint64_t ring_readings = 40000; // the hour's ring full: a history of 2.5 MB
constexpr double goal_status_beside_history_ms = 1000;
constexpr double goal_history_flood_rss_mib = 200;
constexpr double mqtt_noise_percent = 0.2; // of a core: what one window to the next may differ
constexpr double alarm_cpu_percent = 0.5;
constexpr double alarm_p99_ms = 20;

std::string url_of(const Served &s) {
    return "http://127.0.0.1:" + std::to_string(s.port) + "/";
}

std::uint64_t readings_of(int port) {
    const std::string body = http_get(port, "/api/status");
    const std::size_t at = body.find("\"readings\":");
    return at == std::string::npos ? 0 : std::stoull(body.substr(at + 11));
}

void wait_for_readings(int port, std::uint64_t count) {
    const auto bound = std::chrono::steady_clock::now() + std::chrono::minutes(3);
    while (readings_of(port) < count) {
        if (std::chrono::steady_clock::now() > bound)
            throw std::runtime_error("qm384 serve did not reach " + std::to_string(count) +
                                     " readings");
        sleep_ms(20);
    }
}

// A node script of bench/serve, its output lines read as they come.
std::unique_ptr<Process> node_script(const Paths &paths, const std::string &script,
                                     std::vector<std::string> args, const std::string &log) {
    std::vector<std::string> argv{"node", paths.source + "/bench/serve/" + script};
    argv.insert(argv.end(), args.begin(), args.end());
    return std::make_unique<Process>(Launch{argv, {}, false, true, paths.logs + "/" + log});
}

// Pages following the event stream: when the last of them got each reading, and from
// when all were open.
struct Arrivals {
    std::int64_t ready_ns = 0;
    std::map<std::uint64_t, std::int64_t> last_ns; // by sequence number
};

Arrivals read_arrivals(Process &streams, int timeout_ms) {
    Arrivals a;
    for (std::string line; !(line = streams.read_line(timeout_ms)).empty();) {
        std::istringstream fields(line);
        std::string first;
        std::int64_t ns = 0;
        fields >> first >> ns;
        if (first == "ready")
            a.ready_ns = ns;
        else
            a.last_ns[std::stoull(first)] = ns;
    }
    return a;
}

// From each request that the responder took after all pages were open to the moment the
// last page had its reading, in ms.
std::vector<double> delivery_ms(const Arrivals &a, const std::vector<std::int64_t> &requests) {
    std::vector<double> out;
    for (const auto &[seq, at] : a.last_ns) {
        if (seq >= 1 && seq <= requests.size() && requests[seq - 1] > a.ready_ns)
            out.push_back(static_cast<double>(at - requests[seq - 1]) / 1e6);
    }
    return out;
}

void cpu_and_latency(const Paths &paths, std::vector<Row> &rows) {
    PtyPair line(PtyPair::Slave::left); // qm384 serve, another process, opens it
    Responder responder(line.master(), 1000);
    Served serve = start_serve(paths, line.path(), "100ms", "serve-cpu.log");
    auto page = node_script(paths, "streams.mjs", {url_of(serve), "1", "12"}, "serve-page.log");
    sleep_ms(1500);
    const std::vector<double> cpu = cpu_percent(serve.process->pid(), cpu_window_s);
    const Arrivals arrivals = read_arrivals(*page, 5000);
    responder.stop();
    Row c = row_of("serve CPU, one page, 10 /s", "%", cpu);
    c.goal = "median <1 % of a core";
    c.verdict = verdict_of(c.figure.median < goal_cpu_percent);
    Row l =
        row_of("serve request to event", "ms", delivery_ms(arrivals, responder.request_times()));
    l.goal = "median <5 ms";
    l.verdict = verdict_of(l.figure.median < goal_latency_ms);
    rows.push_back(c);
    rows.push_back(l);
}

// `count` pages following one converter at 10 readings/s: the service's CPU, and from each
// request the responder took to the moment the last page had its reading. Empty when the
// pages could not all connect.
struct Following {
    std::vector<double> cpu;
    std::vector<double> delivery_ms;
};

Following pages_following(const Paths &paths, int count, const std::string &log) {
    const std::string n = std::to_string(count);
    PtyPair line(PtyPair::Slave::left);
    Responder responder(line.master(), 1000);
    Served serve = start_serve(paths, line.path(), "100ms", log + ".log",
                               {"--max-clients", n, "--max-clients-per-address", n});
    auto pages = node_script(paths, "streams.mjs", {url_of(serve), n, "15"}, log + "-pages.log");
    const std::string ready = pages->read_line(10000);
    if (ready.rfind("ready", 0) != 0)
        return {};
    sleep_ms(1000);
    Following f;
    f.cpu = cpu_percent(serve.process->pid(), cpu_window_s);
    Arrivals arrivals = read_arrivals(*pages, 10000);
    arrivals.ready_ns = std::stoll(ready.substr(6));
    responder.stop();
    f.delivery_ms = delivery_ms(arrivals, responder.request_times());
    return f;
}

void many_pages(const Paths &paths, std::vector<Row> &rows) {
    const Following f = pages_following(paths, crowd, "serve-crowd");
    if (f.cpu.empty()) {
        rows.push_back(not_run("serve CPU, 1000 pages, 10 /s", "see serve-crowd-pages.log"));
        return;
    }
    rows.push_back(row_of("serve CPU, 1000 pages, 10 /s", "%", f.cpu));
    rows.push_back(row_of("serve request to event, 1000 pages", "ms", f.delivery_ms));
}

void answered_beside_floods(const Paths &paths, std::vector<Row> &rows) {
    PtyPair line(PtyPair::Slave::left);
    Responder responder(line.master(), 1000);
    Served serve = start_serve(paths, line.path(), "100ms", "serve-flood.log");
    auto flood = node_script(paths, "flood.mjs", {url_of(serve), "200", "1000", "100"},
                             "serve-flood-client.log");
    std::vector<double> page, metrics;
    for (std::string out; !(out = flood->read_line(30000)).empty();) {
        std::istringstream fields(out);
        std::string what;
        double ms = 0;
        fields >> what >> ms;
        (what == "page" ? page : metrics).push_back(ms);
    }
    responder.stop();
    if (page.empty()) {
        rows.push_back(not_run("serve GET / beside floods", "see serve-flood-client.log"));
        return;
    }
    rows.push_back(row_of("serve GET / beside floods", "ms", page));
    rows.push_back(row_of("serve /metrics beside floods", "ms", metrics));
}

void answered_beside_history_flood(const Paths &paths, std::vector<Row> &rows) {
    PtyPair line(PtyPair::Slave::left);
    Responder responder(line.master(), 1000000);
    Served serve = start_serve(paths, line.path(), "0", "serve-history-flood.log");
    wait_for_readings(serve.port, ring_readings);
    auto flood = node_script(paths, "history_flood.mjs",
                             {url_of(serve), std::to_string(serve.process->pid()), "10"},
                             "serve-history-flood-client.log");
    std::vector<double> status;
    double most_kib = 0;
    for (std::string out; !(out = flood->read_line(30000)).empty();) {
        std::istringstream fields(out);
        std::string what;
        double figure = 0;
        fields >> what >> figure;
        if (what == "status")
            status.push_back(figure);
        else
            most_kib = figure;
    }
    responder.stop();
    if (status.empty() || most_kib == 0) {
        rows.push_back(not_run("serve /api/status beside a history flood",
                               "see serve-history-flood-client.log"));
        return;
    }
    Row s = row_of("serve /api/status beside a history flood", "ms", status);
    s.goal = "max <1 s";
    s.verdict = verdict_of(s.figure.max < goal_status_beside_history_ms);
    rows.push_back(s);
    Row m = row_of("serve RSS at most, history flood", "MiB", {most_kib / 1024});
    m.goal = "<200 MiB";
    m.verdict = verdict_of(most_kib / 1024 < goal_history_flood_rss_mib);
    rows.push_back(m);
}

void memory_after_attacks(const Paths &paths, std::vector<Row> &rows) {
    PtyPair line(PtyPair::Slave::left);
    Responder responder(line.master(), 1000);
    Served serve = start_serve(paths, line.path(), "100ms", "serve-attacks.log");
    wait_for_readings(serve.port, 20);
    auto attacks =
        node_script(paths, "attacks.mjs", {url_of(serve), std::to_string(serve.process->pid())},
                    "serve-attacks-client.log");
    double idle = 0;
    for (std::string out; !(out = attacks->read_line(120000)).empty();) {
        std::istringstream fields(out);
        std::string what;
        double kib = 0;
        fields >> what >> kib;
        if (what == "idle") {
            idle = kib / 1024;
            rows.push_back(row_of("serve RSS idle", "MiB", {idle}));
            continue;
        }
        Row r = row_of("serve RSS after big " + what, "MiB", {kib / 1024});
        r.goal = "< idle + 16 MiB";
        r.verdict = verdict_of(kib / 1024 < idle + attack_slack_mib);
        rows.push_back(r);
    }
    responder.stop();
}

struct RssOverReadings {
    double minute = 0, hours = 0; // MiB
};

// The service's RSS after a minute's and after two hours' readings, with a page's stream open.
RssOverReadings rss_over_readings(const Served &serve, const Paths &paths, const std::string &log) {
    RssOverReadings rss;
    auto page = node_script(paths, "streams.mjs", {url_of(serve), "1", "100000"}, log);
    wait_for_readings(serve.port, minute_readings);
    rss.minute = rss_mib(serve.process->pid());
    wait_for_readings(serve.port, hours_readings);
    rss.hours = rss_mib(serve.process->pid());
    return rss;
}

// With the history on, SQLite's page cache (2 MB by default) fills as the store grows and then
// stays: a figure beside the ring's own, which runs without it.
void memory_with_history(const Paths &paths, std::vector<Row> &rows) {
    PtyPair line(PtyPair::Slave::left);
    Responder responder(line.master(), hours_readings + 1000);
    Served serve = start_serve(paths, line.path(), "0", "serve-rss-history.log");
    const RssOverReadings rss = rss_over_readings(serve, paths, "serve-rss-history-page.log");
    responder.stop();
    Row h = row_of("serve RSS after 72000 readings, history", "MiB", {rss.hours});
    char note[64];
    std::snprintf(note, sizeof note, "%.1f MiB after 600", rss.minute);
    h.note = note;
    rows.push_back(h);
}

void memory_and_page_load(const Paths &paths, std::vector<Row> &rows) {
    PtyPair line(PtyPair::Slave::left);
    Responder responder(line.master(), hours_readings + 1000);
    Served serve = start_serve(paths, line.path(), "0", "serve-rss.log", {"--history", ""});
    const RssOverReadings rss = rss_over_readings(serve, paths, "serve-rss-page.log");
    // From here on a reading now and then: the ring stays full for the page.
    responder.stop();

    Row m = row_of("serve RSS after 600 readings", "MiB", {rss.minute});
    Row h = row_of("serve RSS after 72000 readings", "MiB", {rss.hours});
    h.goal = "= RSS after 600 (+-0.5 MiB)";
    h.verdict = verdict_of(rss.hours - rss.minute <= rss_tolerance_mib);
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
    Row p = row_of("serve page load, 1 h history", "ms", first_chart);
    p.goal = "time to first chart <1 s";
    p.verdict = verdict_of(p.figure.median < goal_first_chart_ms);
    p.note = shown + " samples";
    rows.push_back(p);
    rows.push_back(row_of("serve page load bytes", "KiB", kib));
}

void fan_out_pages(const Paths &paths, std::vector<Row> &rows) {
    const Following f = pages_following(paths, fan_out, "serve-fan-out");
    if (f.cpu.empty()) {
        rows.push_back(not_run("serve CPU, 50 pages, 10 /s", "see serve-fan-out-pages.log"));
        return;
    }
    Row c = row_of("serve CPU, 50 pages, 10 /s", "%", f.cpu);
    c.goal = "median <5 % of a core";
    c.verdict = verdict_of(c.figure.median < goal_fan_out_cpu_percent);
    Row l = row_of("serve reply to event, 50 pages", "ms", f.delivery_ms);
    l.goal = "p99 <20 ms";
    l.verdict = verdict_of(!f.delivery_ms.empty() && l.figure.p99 < goal_fan_out_p99_ms);
    rows.push_back(c);
    rows.push_back(l);
}

// A free loopback port, for a program that cannot say which one it took.
int free_port() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof at;
    const bool bound = bind(fd, reinterpret_cast<const sockaddr *>(&at), sizeof at) == 0 &&
                       getsockname(fd, reinterpret_cast<sockaddr *>(&at), &size) == 0;
    close(fd);
    return bound ? ntohs(at.sin_port) : 0;
}

bool accepts(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<std::uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = connect(fd, reinterpret_cast<const sockaddr *>(&to), sizeof to) == 0;
    close(fd);
    return ok;
}

// qm384 serve of four instant converters read at `interval`, from a configuration file with
// `more` after their tables; started and settled.
struct FourConverters {
    FourConverters(const Paths &paths, const std::string &what, const std::string &interval,
                   const std::string &more) {
        const std::string config = paths.logs + "/serve-" + what + ".toml";
        std::ofstream file(config);
        for (int k = 0; k < 4; ++k) {
            lines.push_back(std::make_unique<PtyPair>(PtyPair::Slave::left));
            responders.push_back(std::make_unique<Responder>(lines.back()->master(), 4000));
            file << "[[converter]]\nname = \"bench" << k << "\"\nport = \"" << lines.back()->path()
                 << "\"\n";
        }
        file << more;
        file.close();
        // -p picks converters of the file by name: all four.
        serve = start_serve(paths, "bench0", interval, "serve-" + what + ".log",
                            {"-p", "bench1", "-p", "bench2", "-p", "bench3", "--config", config,
                             "--record-dir", paths.logs});
        sleep_ms(1500);
    }
    ~FourConverters() {
        for (const auto &r : responders)
            r->stop();
    }
    std::vector<std::unique_ptr<PtyPair>> lines;
    std::vector<std::unique_ptr<Responder>> responders;
    Served serve;
};

// The service's CPU (with its workers) over the window.
std::vector<double> four_converters_cpu(const Paths &paths, const std::string &what,
                                        const std::string &interval, const std::string &more) {
    FourConverters four(paths, what, interval, more);
    return cpu_percent(four.serve.process->pid(), cpu_window_s);
}

// The service's CPU at 10 readings/s of four converters with MQTT publishing their 8 channels
// each (and their discovery configs) to a local mosquitto each second, beside the same without
// [mqtt].
void mqtt_cpu(const Paths &paths, std::vector<Row> &rows) {
    const char *name = "serve CPU, MQTT at 1 s, 4 converters";
    const int port = free_port();
    const std::string conf = paths.logs + "/mosquitto.conf";
    std::ofstream(conf) << "listener " << port << " 127.0.0.1\nallow_anonymous true\n"
                        << "persistence false\n";
    Process broker(
        Launch{{"mosquitto", "-c", conf}, {}, false, false, paths.logs + "/mosquitto.log"});
    for (int k = 0; k < 100 && !accepts(port); ++k)
        sleep_ms(50);
    if (!accepts(port)) {
        rows.push_back(not_run(name, "mosquitto did not start: see mosquitto.log"));
        return;
    }
    const auto cpu = [&](bool mqtt, const std::string &what) {
        return four_converters_cpu(paths, what, "100ms",
                                   mqtt ? "[mqtt]\nurl = \"mqtt://127.0.0.1:" +
                                              std::to_string(port) + "\"\ninterval = \"1s\"\n"
                                        : "");
    };
    Row without = row_of("serve CPU, no MQTT, 4 converters", "%", cpu(false, "without-mqtt"));
    Row with = row_of(name, "%", cpu(true, "mqtt"));
    with.ratio = with.figure.median / without.figure.median;
    with.ratio_to = "no MQTT";
    with.goal = "median within 0.2 % of a core of no MQTT";
    with.verdict = verdict_of(with.figure.median - without.figure.median < mqtt_noise_percent);
    rows.push_back(without);
    rows.push_back(with);
}

// The service's CPU at 10 ms on four converters with 64 alarms (16 each: limits on every
// channel, rates, stale rules, none of them raised), beside the same without alarms.
void alarm_cpu(const Paths &paths, std::vector<Row> &rows) {
    const auto cpu = [&](bool alarms, const std::string &what) {
        std::ostringstream more;
        for (int k = 0; alarms && k < 4; ++k) {
            for (int a = 0; a < 16; ++a) {
                more << "[[alarm]]\nname = \"b" << k << "-" << a << "\"\nconverter = \"bench" << k
                     << "\"\n";
                if (a < 12)
                    more << "channel = \"ch" << a % 8 + 1
                         << "\"\nabove = 100000\nhysteresis = 1\ndelay = \"1s\"\n";
                else if (a < 14)
                    more << "channel = \"ch1\"\nrate = 1e9\nwindow = \"1s\"\n";
                else
                    more << "stale = \"10s\"\n";
            }
        }
        return four_converters_cpu(paths, what, "10ms", more.str());
    };
    Row without =
        row_of("serve CPU, no alarms, 4 converters at 10 ms", "%", cpu(false, "no-alarms"));
    Row with = row_of("serve CPU, 64 alarms, 4 converters at 10 ms", "%", cpu(true, "alarms"));
    with.ratio = with.figure.median / without.figure.median;
    with.ratio_to = "no alarms";
    with.goal = "median within 0.5 % of a core of no alarms";
    with.verdict = verdict_of(with.figure.median - without.figure.median < alarm_cpu_percent);
    rows.push_back(without);
    rows.push_back(with);
}

std::int64_t utc_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// "2027-01-01T21:29:33.204Z" in ns since the epoch (UTC).
std::int64_t utc_text_ns(const std::string &text) {
    std::tm t{};
    int ms = 0;
    if (std::sscanf(text.c_str(), "%d-%d-%dT%d:%d:%d.%dZ", &t.tm_year, &t.tm_mon, &t.tm_mday,
                    &t.tm_hour, &t.tm_min, &t.tm_sec, &ms) != 7)
        return 0;
    t.tm_year -= 1900;
    t.tm_mon -= 1;
    return static_cast<std::int64_t>(timegm(&t)) * 1000000000 + ms * std::int64_t(1000000);
}

// The value of "key":"..." in a JSON text.
std::string json_text(const std::string &json, const std::string &key) {
    const std::size_t at = json.find("\"" + key + "\":\"");
    if (at == std::string::npos)
        return {};
    const std::size_t from = at + key.size() + 4;
    return json.substr(from, json.find('"', from) - from);
}

// A loopback HTTP server that answers 200 to each POST and notes when each arrived, with the
// event time of its body.
class WebhookSink {
  public:
    WebhookSink() : fd_(socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof at;
        bind(fd_, reinterpret_cast<const sockaddr *>(&at), sizeof at);
        listen(fd_, 16);
        getsockname(fd_, reinterpret_cast<sockaddr *>(&at), &size);
        port = ntohs(at.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~WebhookSink() {
        shutdown(fd_, SHUT_RDWR);
        close(fd_);
        thread_.join();
    }
    int port = 0;
    std::vector<double> delays_ms() {
        std::lock_guard<std::mutex> lock(mutex_);
        return delays_;
    }

  private:
    void serve() {
        for (;;) {
            const int c = accept(fd_, nullptr, nullptr);
            if (c < 0)
                return;
            std::string in;
            char buffer[4096];
            for (ssize_t n;
                 in.find("}") == std::string::npos && (n = read(c, buffer, sizeof buffer)) > 0;)
                in.append(buffer, static_cast<std::size_t>(n));
            const std::int64_t arrived = utc_ns();
            const char reply[] =
                "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
            (void)!write(c, reply, sizeof reply - 1);
            close(c);
            if (const std::int64_t at = utc_text_ns(json_text(in, "time")); at > 0) {
                std::lock_guard<std::mutex> lock(mutex_);
                delays_.push_back(static_cast<double>(arrived - at) / 1e6);
            }
        }
    }
    int fd_;
    std::mutex mutex_;
    std::vector<double> delays_;
    std::thread thread_;
};

// From the reading that raises or clears an alarm to its MQTT message, its webhook's arrival at a
// loopback server and its command's start (the command prints the time it started): the
// simulator's values moved across the limit and back, again and again, at 10 ms.
void alarm_latency(const Paths &paths, std::vector<Row> &rows) {
    const char *mqtt_name = "alarm to MQTT message, p99";
    const int broker_port = free_port();
    const std::string conf = paths.logs + "/mosquitto-alarms.conf";
    std::ofstream(conf) << "listener " << broker_port << " 127.0.0.1\nallow_anonymous true\n"
                        << "persistence false\n";
    Process broker(
        Launch{{"mosquitto", "-c", conf}, {}, false, false, paths.logs + "/mosquitto-alarms.log"});
    for (int k = 0; k < 100 && !accepts(broker_port); ++k)
        sleep_ms(50);
    if (!accepts(broker_port)) {
        rows.push_back(not_run(mqtt_name, "mosquitto did not start: see mosquitto-alarms.log"));
        return;
    }
    const std::string values = paths.logs + "/alarm-values";
    const auto put = [&](int raw) {
        std::ofstream(values + ".new") << raw << ",2,3,4,5,6,7,8\n";
        std::rename((values + ".new").c_str(), values.c_str());
    };
    put(500);
    // Absolute: the configuration file takes a relative port from its own folder.
    const std::string link = std::filesystem::absolute(paths.logs + "/alarm-sim-link").string();
    Process sim(Launch{{paths.bin + "/qm384-sim", "--lifeline", "--instant", "--link", link,
                        "--values-file", values},
                       {},
                       true,
                       true,
                       paths.logs + "/alarm-sim.log"});
    sim.read_line(5000);
    WebhookSink sink;
    // Afresh: alarms.jsonl is appended to, and a kept state would carry over.
    const std::string records = paths.logs + "/alarm-records";
    std::filesystem::remove_all(records);
    mkdir(records.c_str(), 0755);
    const std::string config = paths.logs + "/serve-alarm-latency.toml";
    std::ofstream(config)
        << "[serve]\nnode = \"bench\"\n\n[[converter]]\nname = \"sim\"\nport = \"" << link
        << "\"\n\n[[alarm]]\nname = \"lat\"\nconverter = \"sim\"\nchannel = \"ch1\"\nbelow = 100\n"
        << "command = [\"/bin/date\", \"+%s%N\"]\nwebhook = { url = \"http://127.0.0.1:"
        << sink.port << "/hook\" }\n\n[mqtt]\nurl = \"mqtt://127.0.0.1:" << broker_port << "\"\n";
    Process sub(
        Launch{{"mosquitto_sub", "-p", std::to_string(broker_port), "-t", "qm384/bench/alarm/lat"},
               {},
               false,
               true,
               paths.logs + "/alarm-sub.log"});
    Served serve = start_serve(paths, "sim", "10ms", "serve-alarm-latency.log",
                               {"--config", config, "--record-dir", records});
    sleep_ms(1500);
    std::vector<double> mqtt;
    std::thread listener([&] {
        for (std::string line; !(line = sub.read_line(3000)).empty();) {
            const std::int64_t arrived = utc_ns();
            const std::int64_t at = utc_text_ns(json_text(line, "since"));
            if (at > 0 && json_text(line, "state") != "")
                mqtt.push_back(static_cast<double>(arrived - at) / 1e6);
        }
    });
    constexpr int cycles = 40;
    for (int k = 0; k < cycles; ++k) {
        put(50);
        sleep_ms(150);
        put(500);
        sleep_ms(150);
    }
    sleep_ms(1000);
    listener.join();
    // The command's start, from its output in the journal, against the events' times in order.
    std::vector<std::int64_t> event_ns;
    std::ifstream events(records + "/alarms.jsonl");
    for (std::string line; std::getline(events, line);)
        event_ns.push_back(utc_text_ns(json_text(line, "time")));
    std::vector<double> command;
    std::ifstream journal(paths.logs + "/serve-alarm-latency.log");
    std::size_t k = 0;
    for (std::string line; std::getline(journal, line);) {
        const std::string head = "qm384: alarm lat command: ";
        if (line.rfind(head, 0) == 0 && k < event_ns.size())
            command.push_back(
                static_cast<double>(std::stoll(line.substr(head.size())) - event_ns[k++]) / 1e6);
    }
    for (auto [name, samples] : {std::pair<const char *, std::vector<double>>{mqtt_name, mqtt},
                                 {"alarm to webhook arrival, p99", sink.delays_ms()},
                                 {"alarm to command start, p99", command}}) {
        if (samples.size() < cycles) {
            rows.push_back(not_run(name, std::to_string(samples.size()) + " of " +
                                             std::to_string(2 * cycles) +
                                             " events seen: see serve-alarm-latency.log"));
            continue;
        }
        Row r = row_of(name, "ms", samples);
        r.goal = "p99 <20 ms";
        r.verdict = verdict_of(r.figure.p99 < alarm_p99_ms);
        rows.push_back(r);
    }
}

// Ten Modbus TCP clients polling every register block of four converters at 100 Hz (the
// converters read at 10 /s): each answer's time, the age of the values they got, and the
// service's CPU beside the same service that no client polls.
void modbus_polling(const Paths &paths, std::vector<Row> &rows) {
    constexpr int clients = 10, rate_hz = 100, interval_ms = 100;
    const int port = free_port();
    Polled polled;
    const auto cpu = [&](bool polling, const std::string &what) {
        FourConverters four(paths, what, "100ms",
                            "[modbus]\nlisten = \"127.0.0.1:" + std::to_string(port) + "\"\n");
        std::thread poller;
        if (polling)
            poller = std::thread([&] {
                polled = poll_modbus(port, clients, {1, 2, 3, 4}, rate_hz, cpu_window_s);
            });
        std::vector<double> samples = cpu_percent(four.serve.process->pid(), cpu_window_s);
        if (poller.joinable())
            poller.join();
        return samples;
    };
    Row without = row_of("serve CPU, 4 converters, no Modbus client", "%", cpu(false, "no-modbus"));
    Row with = row_of("serve CPU, 10 Modbus clients at 100 Hz", "%", cpu(true, "modbus"));
    with.ratio = with.figure.median / without.figure.median;
    with.ratio_to = "no Modbus client";
    with.goal = "reference: the gateway's cost";
    Row answer =
        row_of("Modbus answer, 10 clients x 4 converters at 100 Hz", "ms", polled.answer_ms);
    answer.goal = "p99 < 2 ms, every request answered";
    answer.verdict =
        verdict_of(answer.figure.p99 < 2 && polled.failures == 0 && !polled.answer_ms.empty());
    if (polled.failures > 0)
        answer.note = std::to_string(polled.failures) + " requests not answered";
    Row age = row_of("Modbus value age, converters at 10 /s", "ms", polled.age_ms);
    age.goal = "max <= one interval + 2 ms (102)";
    age.verdict = verdict_of(!polled.age_ms.empty() && age.figure.max <= interval_ms + 2);
    // The age counts from the reading's midpoint: half its exchange and its way from the
    // worker to the service come on top of the interval.
    if (age.verdict == Verdict::fail)
        age.note = "from the reading's midpoint: half its exchange and the worker's pipe add to it";
    rows.push_back(without);
    rows.push_back(with);
    rows.push_back(answer);
    rows.push_back(age);
}

} // namespace

std::vector<Row> alarm_rows(const Paths &paths) {
    std::vector<Row> rows;
    alarm_cpu(paths, rows);
    alarm_latency(paths, rows);
    return rows;
}

std::vector<Row> modbus_rows(const Paths &paths) {
    std::vector<Row> rows;
    modbus_polling(paths, rows);
    return rows;
}

std::vector<Row> fan_out_rows(const Paths &paths) {
    std::vector<Row> rows;
    fan_out_pages(paths, rows);
    return rows;
}

std::vector<Row> serve_rows(const Paths &paths) {
    std::vector<Row> rows;
    cpu_and_latency(paths, rows);
    many_pages(paths, rows);
    answered_beside_floods(paths, rows);
    answered_beside_history_flood(paths, rows);
    memory_after_attacks(paths, rows);
    memory_and_page_load(paths, rows);
    memory_with_history(paths, rows);
    return rows;
}

std::vector<Row> mqtt_rows(const Paths &paths) {
    std::vector<Row> rows;
    mqtt_cpu(paths, rows);
    return rows;
}

} // namespace bench
