// The demo under a virtual X server: CPU share and resident memory while its
// window sits idle, then while it polls the paced simulator. Start is pressed
// with xdotool, at the button's place scaled to the window's real size.
#include "proc_usage.h"
#include "process.h"
#include "sections.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>
#include <unistd.h>

namespace bench {
namespace {

constexpr int window_s = 10;
constexpr int settle_ms = 1500;
constexpr double goal_polling_percent = 1;
// The window's client area and the middle of Start, in pixels at 96 dots per inch.
constexpr double design_width = 718;
constexpr double start_x = 32 + 105 / 2.0;
constexpr double start_y = 88 + 33 / 2.0;
const char window_title[] = "QM384 - 12bit USB ADC";

const char *const row_names[] = {"demo idle CPU", "demo idle RSS", "demo polling CPU",
                                 "demo polling RSS"};

std::vector<Row> all_not_run(const std::string &why) {
    std::vector<Row> rows;
    for (const char *name : row_names)
        rows.push_back(not_run(name, why));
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

// The window's width in pixels, from xdotool's WIDTH=... line.
double window_width(const std::string &window, const std::string &display) {
    for (const std::string &line :
         output_of({"xdotool", "getwindowgeometry", "--shell", window}, display)) {
        if (line.rfind("WIDTH=", 0) == 0)
            return std::stod(line.substr(6));
    }
    return design_width;
}

struct Usage {
    std::vector<double> cpu_percent;
    std::vector<double> rss;
};

// One sample a second, over the window.
Usage sample(pid_t pid) {
    Usage u;
    std::int64_t before = cpu_ns(pid);
    for (int s = 0; s < window_s; ++s) {
        const auto start = std::chrono::steady_clock::now();
        sleep_ms(1000);
        const double wall_ns =
            std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start)
                .count();
        const std::int64_t now = cpu_ns(pid);
        u.cpu_percent.push_back(100.0 * static_cast<double>(now - before) / wall_ns);
        u.rss.push_back(rss_mib(pid));
        before = now;
    }
    return u;
}

void add_rows(std::vector<Row> &rows, const std::string &phase, const Usage &u,
              const std::string &note) {
    Row cpu;
    cpu.name = "demo " + phase + " CPU";
    cpu.unit = "%";
    cpu.figure = summarize(u.cpu_percent);
    cpu.note = note;
    if (phase == "polling") {
        cpu.goal = "median <1 % of a core";
        cpu.verdict = verdict_of(cpu.figure.median < goal_polling_percent);
    }
    Row rss;
    rss.name = "demo " + phase + " RSS";
    rss.unit = "MiB";
    rss.figure = summarize(u.rss);
    rows.push_back(cpu);
    rows.push_back(rss);
}

bool press_start(const std::string &window, const std::string &display) {
    const double scale = window_width(window, display) / design_width;
    Launch click;
    click.argv = {"xdotool",
                  "mousemove",
                  "--window",
                  window,
                  std::to_string(static_cast<int>(start_x * scale)),
                  std::to_string(static_cast<int>(start_y * scale)),
                  "click",
                  "1"};
    click.env = {{"DISPLAY", display}};
    return Process(click).wait() == 0;
}

} // namespace

std::vector<Row> demo_rows(const Paths &paths) {
    const std::string demo = paths.bin + "/qm384_demo";
    const std::string sim = paths.bin + "/qm384-sim";
    if (access(demo.c_str(), X_OK) != 0)
        return all_not_run("not built");
    if (access(sim.c_str(), X_OK) != 0)
        return all_not_run("qm384-sim not built");

    Launch x;
    x.argv = {"Xvfb", "-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "1024x768x24"};
    x.pipe_stdout = true;
    x.stderr_path = paths.logs + "/demo-xvfb.log";
    Process xvfb(x);
    const std::string number = xvfb.read_line(10000);
    if (number.empty())
        return all_not_run("Xvfb did not start");
    const std::string display = ":" + number;

    const std::string log = paths.logs + "/demo-sim-requests.log";
    std::remove(log.c_str());
    Launch s;
    s.argv = {sim, "--lifeline", "--log", log};
    s.pipe_stdin = true;
    s.pipe_stdout = true;
    s.stderr_path = paths.logs + "/demo-sim.log";
    Process server(s);
    const std::string device = server.read_line(5000);
    if (device.empty())
        return all_not_run("qm384-sim did not start");

    Launch d;
    d.argv = {demo};
    d.env = {{"DISPLAY", display}, {"QM384_COM1", device}};
    d.stderr_path = paths.logs + "/demo.log";
    Process program(d);
    const std::vector<std::string> found = output_of(
        {"xdotool", "search", "--sync", "--onlyvisible", "--name", window_title}, display);
    if (found.empty())
        return all_not_run("no window appeared");
    const std::string &window = found.front();

    std::vector<Row> rows;
    sleep_ms(settle_ms);
    add_rows(rows, "idle", sample(program.pid()), "");

    if (!press_start(window, display))
        return all_not_run("xdotool could not press Start");
    for (int k = 0; k < 30 && !holds_open(program.pid(), device); ++k)
        sleep_ms(100);
    if (!holds_open(program.pid(), device))
        return all_not_run("Start did not open the port");
    sleep_ms(settle_ms);
    const std::size_t requests_before = lines_in(log);
    const Usage polling = sample(program.pid());
    const std::size_t requests = lines_in(log) - requests_before;
    add_rows(rows, "polling", polling, std::to_string(requests) + " reads in 10 s");
    return rows;
}

} // namespace bench
