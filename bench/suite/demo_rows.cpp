// Each demo under a virtual X server: CPU share and resident memory while its
// window sits idle, then while it polls the paced simulator. One harness runs
// both; the table below says how each is started and what counts as its CPU.
#include "bench/suite/proc_usage.h"
#include "bench/suite/process.h"
#include "bench/suite/sections.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>
#include <unistd.h>

namespace bench {
namespace {

constexpr int window_s = 10;
constexpr int settle_ms = 1500;
constexpr double goal_polling_percent = 1;
const char window_title[] = "QM384 - 12bit USB ADC";
// Well above the machine's own serial devices, which Wine links as COM1, COM2, ...
// each time it starts; the Qt demo takes it from QM384_COM99.
const std::string port = "99";

using Env = std::vector<std::pair<std::string, std::string>>;

struct Demo {
    std::string rows;                     // the start of its rows' names
    std::string logs;                     // the start of its log files' names
    std::string program;                  // "not built" when absent
    std::vector<std::string> argv;        // starts it
    std::string device_variable;          // set to the simulator's device when not empty
    std::vector<std::string> sim_options; // beyond --lifeline and --log
    std::vector<std::string> prepare;     // run first when not empty
    std::vector<std::string> finish;      // run last when not empty
    Env env;                              // for it, prepare and finish
    std::string server;                   // a process of this name with env's first entry
                                          // whose CPU counts as the demo's, when not empty
    std::string started_as;               // when not empty, argv starts a wrapper, and the
                                          // demo is the process of this name with env's first
                                          // entry
};

// The Wine demo's CPU is its own process plus the wineserver, which carries out
// the window messages, timers and waits it asks for. The prefix's other
// processes (services, device host, explorer) spend the same whether the demo
// idles or polls, so they are left out.
std::vector<Demo> demos(const Paths &paths) {
    // Wine takes only an absolute prefix.
    const std::string prefix = std::filesystem::absolute(paths.logs + "/wine").string();
    const std::string exe = paths.windows_bin + "/qm384_demo.exe";
    return {
        {"demo",
         "demo",
         paths.bin + "/qm384_demo",
         {paths.bin + "/qm384_demo"},
         "QM384_COM" + port,
         {},
         {},
         {},
         {},
         "",
         ""},
        // Wine draws the window's frame itself, as Windows would, since no window
        // manager runs; setting that also makes the prefix on first use.
        {"demo wine",
         "demo-wine",
         exe,
         {paths.wine_run, prefix, exe},
         "",
         {"--link", prefix + "/dosdevices/com" + port},
         {paths.wine_run, prefix, "reg", "add", "HKCU\\Software\\Wine\\X11 Driver", "/v",
          "Decorated", "/d", "N", "/f"},
         {"wineserver", "-k"},
         {{"WINEPREFIX", prefix}},
         "wineserver",
         "qm384_demo.exe"},
    };
}

std::vector<Row> all_not_run(const Demo &demo, const std::string &why) {
    std::vector<Row> rows;
    for (const char *row : {" idle CPU", " idle RSS", " polling CPU", " polling RSS"})
        rows.push_back(not_run(demo.rows + row, why));
    return rows;
}

void sleep_ms(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

std::size_t lines_in(const std::string &path) {
    std::ifstream in(path);
    std::size_t n = 0;
    for (std::string line; std::getline(in, line);)
        ++n;
    return n;
}

// A program's lines of output under the display, until it ends or falls silent.
std::vector<std::string> output_of(const std::vector<std::string> &argv,
                                   const std::string &display) {
    Launch launch;
    launch.argv = argv;
    launch.env = {{"DISPLAY", display}};
    launch.pipe_stdout = true;
    Process p(launch);
    std::vector<std::string> lines;
    for (std::string line; !(line = p.read_line(10000)).empty();)
        lines.push_back(line);
    return lines;
}

// Runs argv to its end with the demo's environment; the exit status.
int run(const std::vector<std::string> &argv, const Env &env, const std::string &log) {
    Launch launch;
    launch.argv = argv;
    launch.env = env;
    launch.stderr_path = log;
    return Process(launch).wait();
}

// Runs the demo's finish when the harness leaves, however it leaves.
struct Finish {
    const Demo &demo;
    ~Finish() {
        if (!demo.finish.empty())
            run(demo.finish, demo.env, "");
    }
};

struct Usage {
    std::vector<double> cpu_percent;
    std::vector<double> rss;
};

std::int64_t total_cpu_ns(const std::vector<pid_t> &pids) {
    std::int64_t total = 0;
    for (const pid_t pid : pids)
        total += cpu_ns(pid);
    return total;
}

// One sample a second, over the window: CPU of all, memory of the first.
Usage sample(const std::vector<pid_t> &pids) {
    Usage u;
    std::int64_t before = total_cpu_ns(pids);
    for (int s = 0; s < window_s; ++s) {
        const auto start = std::chrono::steady_clock::now();
        sleep_ms(1000);
        const double wall_ns =
            std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start)
                .count();
        const std::int64_t now = total_cpu_ns(pids);
        u.cpu_percent.push_back(100.0 * static_cast<double>(now - before) / wall_ns);
        u.rss.push_back(rss_mib(pids.front()));
        before = now;
    }
    return u;
}

void add_rows(std::vector<Row> &rows, const std::string &name, const Usage &u,
              const std::string &note, bool polling) {
    Row cpu;
    cpu.name = name + " CPU";
    cpu.unit = "%";
    cpu.figure = summarize(u.cpu_percent);
    cpu.note = note;
    if (polling) {
        cpu.goal = "median <1 % of a core";
        cpu.verdict = verdict_of(cpu.figure.median < goal_polling_percent);
    }
    Row rss;
    rss.name = name + " RSS";
    rss.unit = "MiB";
    rss.figure = summarize(u.rss);
    rows.push_back(cpu);
    rows.push_back(rss);
}

// Both demos start with the focus in the port box, which holds "1", and Start
// next in tab order.
bool press_start(const std::string &window, const std::string &display) {
    std::vector<std::string> argv = {"xdotool", "windowfocus", "--sync",   window,
                                     "key",     "End",         "BackSpace"};
    for (const char digit : port)
        argv.emplace_back(1, digit);
    argv.insert(argv.end(), {"Tab", "space"});
    return run(argv, {{"DISPLAY", display}}, "") == 0;
}

std::vector<Row> rows_of(const Demo &demo, const Paths &paths) {
    const std::string sim = paths.bin + "/qm384-sim";
    const std::string logs = paths.logs + "/" + demo.logs;
    if (access(demo.program.c_str(), X_OK) != 0)
        return all_not_run(demo, "not built");
    if (access(sim.c_str(), X_OK) != 0)
        return all_not_run(demo, "qm384-sim not built");
    if (!demo.prepare.empty() && run(demo.prepare, demo.env, logs + "-prepare.log") != 0)
        return all_not_run(demo, "could not prepare: see " + demo.logs + "-prepare.log");
    const Finish finish{demo}; // once prepare has shown that its programs are there

    Launch x;
    x.argv = {"Xvfb", "-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "1024x768x24"};
    x.pipe_stdout = true;
    x.stderr_path = logs + "-xvfb.log";
    Process xvfb(x);
    const std::string number = xvfb.read_line(10000);
    if (number.empty())
        return all_not_run(demo, "Xvfb did not start");
    const std::string display = ":" + number;

    const std::string log = logs + "-sim-requests.log";
    std::remove(log.c_str());
    Launch s;
    s.argv = {sim, "--lifeline", "--log", log};
    s.argv.insert(s.argv.end(), demo.sim_options.begin(), demo.sim_options.end());
    s.pipe_stdin = true;
    s.pipe_stdout = true;
    s.stderr_path = logs + "-sim.log";
    Process server(s);
    const std::string device = server.read_line(5000);
    if (device.empty())
        return all_not_run(demo, "qm384-sim did not start");

    Launch d;
    d.argv = demo.argv;
    d.env = demo.env;
    d.env.emplace_back("DISPLAY", display);
    if (!demo.device_variable.empty())
        d.env.emplace_back(demo.device_variable, device);
    d.stderr_path = logs + ".log";
    Process program(d);
    const std::vector<std::string> found = output_of(
        {"xdotool", "search", "--sync", "--onlyvisible", "--name", window_title}, display);
    if (found.empty())
        return all_not_run(demo, "no window appeared");
    std::vector<pid_t> measured;
    for (const std::string &name : {demo.started_as, demo.server}) {
        if (name.empty())
            continue;
        const Env::value_type &entry = demo.env.front();
        measured.push_back(find_process(name, entry.first + "=" + entry.second));
        if (measured.back() < 0)
            return all_not_run(demo, "no " + name + " found");
    }
    if (demo.started_as.empty())
        measured.insert(measured.begin(), program.pid());

    std::vector<Row> rows;
    sleep_ms(settle_ms);
    add_rows(rows, demo.rows + " idle", sample(measured), "", false);

    if (!press_start(found.front(), display))
        return all_not_run(demo, "xdotool could not press Start");
    for (int k = 0; k < 30 && !holds_open(measured.front(), device); ++k)
        sleep_ms(100);
    if (!holds_open(measured.front(), device))
        return all_not_run(demo, "Start did not open the port");
    sleep_ms(settle_ms);
    const std::size_t requests_before = lines_in(log);
    const Usage polling = sample(measured);
    const std::size_t requests = lines_in(log) - requests_before;
    add_rows(rows, demo.rows + " polling", polling, std::to_string(requests) + " reads in 10 s",
             true);
    return rows;
}

} // namespace

std::vector<Row> demo_rows(const Paths &paths) {
    std::vector<Row> rows;
    for (const Demo &demo : demos(paths)) {
        const std::vector<Row> more = rows_of(demo, paths);
        rows.insert(rows.end(), more.begin(), more.end());
    }
    return rows;
}

} // namespace bench
