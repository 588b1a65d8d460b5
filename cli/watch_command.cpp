// qm384 watch: a full-screen view that updates in place: per channel the value,
// a bar over 0..4095 mV, and min/max/mean since the start; below, each named channel in its
// unit with its decimals. q or Ctrl-C quits.
#include "acquisition/port_messages.h"
#include "acquisition/sample_format.h"
#include "acquisition/stop_signal.h"
#include "cli/command_options.h"
#include "cli/fail.h"
#include "cli/reading_source.h"
#include "cli/terminal.h"

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <limits>
#include <memory>
#include <thread>

namespace qm384::cli {
namespace {

constexpr int bar_width = 40;

// Characters on the screen, not bytes: "°C" takes two columns.
std::size_t columns(const std::string &text) {
    return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char ch) {
        return (static_cast<unsigned char>(ch) & 0xC0) != 0x80;
    }));
}

std::string padded(std::string text, std::size_t width) {
    const std::size_t used = columns(text);
    return used < width ? text + std::string(width - used, ' ') : text;
}
constexpr int full_scale = 4095;

struct WatchOptions {
    acquisition::AcquisitionOptions acquisition;
    PortChoice port;
    bool direct = false;
};

struct ChannelStats {
    // Starting at the opposite extremes lets the first add() set both. Until then they are no
    // readings, so row() and named_row() test n before they use them.
    int min = std::numeric_limits<int>::max();
    int max = std::numeric_limits<int>::min();
    double sum = 0;
    std::uint64_t n = 0;
    void add(int v) {
        min = std::min(min, v);
        max = std::max(max, v);
        sum += v;
        ++n;
    }
};

class View {
  public:
    explicit View(const acquisition::AcquisitionOptions &o) : o(o) {}

    // A line for the user, under the title until another comes.
    void tell(const std::string &line) { notice = line; }

    void show(const acquisition::Sample &s) {
        if (s.status == acquisition::Status::ok) {
            last = s.values;
            for (int c = 0; c < 8; ++c)
                stats[c].add(s.values[c]);
        }
        failures += s.status == acquisition::Status::failed ? 1 : 0;
        readings += s.status == acquisition::Status::gone ? 0 : 1;
        std::string screen = "\x1b[H";
        screen += "qm384 watch  " + acquisition::port_label(o.port) + "  " +
                  acquisition::utc_text(s.time) + "  " + std::to_string(readings) + " readings, " +
                  std::to_string(failures) + " failures   (q quits)\x1b[K\n" + notice + "\x1b[K\n";
        for (int c = 0; c < 8; ++c)
            screen += row(c);
        if (!o.named.empty())
            screen += "\x1b[K\n";
        for (const acquisition::NamedChannel &n : o.named)
            screen += named_row(n);
        screen += "\x1b[K\n" + std::string(acquisition::sample_error_name(s)) + "\x1b[K";
        std::fputs(screen.c_str(), stdout);
        std::fflush(stdout);
    }

  private:
    std::string row(int c) const {
        char line[160];
        const ChannelStats &st = stats[c];
        if (st.n == 0) {
            std::snprintf(line, sizeof line, "ch%d       -\x1b[K\n", c + 1);
            return line;
        }
        const int v = last[c];
        // The clamp keeps both string lengths at 0 to 40 when a reading lies outside the scale; a
        // negative length would turn into a huge size_t. A reading of 2000 gives 2000 * 40 / 4095
        // = 19 filled cells and 21 dots.
        const int filled = std::clamp(v, 0, full_scale) * bar_width / full_scale;
        const std::string bar = std::string(static_cast<std::size_t>(filled), '#') +
                                std::string(static_cast<std::size_t>(bar_width - filled), '.');
        std::snprintf(line, sizeof line, "ch%d  %6d mV  [%s]  min %5d  max %5d  mean %8.1f\x1b[K\n",
                      c + 1, v, bar.c_str(), st.min, st.max, st.sum / static_cast<double>(st.n));
        return line;
    }

    // "supply       11.93 V     ch2   min 11.90  max 11.95  mean 11.93"
    std::string named_row(const acquisition::NamedChannel &n) const {
        const ChannelStats &st = stats[n.channel - 1];
        const std::string line = padded(n.name, 12);
        if (st.n == 0)
            return line + "   -\x1b[K\n";
        const double low = acquisition::named_value(n, static_cast<std::int16_t>(st.min));
        const double high = named_value(n, static_cast<std::int16_t>(st.max));
        const double mean = n.gain * (st.sum / static_cast<double>(st.n)) + n.offset;
        char text[160];
        std::snprintf(text, sizeof text, " %10.*f %s ch%u  min %.*f  max %.*f  mean %.*f\x1b[K\n",
                      n.decimals, named_value(n, last[n.channel - 1]), padded(n.unit, 6).c_str(),
                      n.channel, n.decimals, std::min(low, high), n.decimals, std::max(low, high),
                      n.decimals, mean);
        return line + text;
    }

    const acquisition::AcquisitionOptions &o;
    acquisition::Values last{};
    ChannelStats stats[8];
    std::uint64_t readings = 0, failures = 0;
    std::string notice;
};

void run_watch(const WatchOptions &options) {
    WatchOptions w = options;
    configure(w.port, w.acquisition);
    // Its screen is rewritten in place with escapes, which a file or a pipe would keep.
    if (!stdout_is_terminal())
        fail("watch shows a screen that it rewrites in place, for a terminal only; to keep the "
             "readings in a file or pass them on, use qm384 log",
             bad_usage);
    acquisition::prepare_port(w.acquisition.port);
    std::atomic<bool> &stop = acquisition::stop_on_signals();
    acquisition::Outcome outcome;
    // Told on the view while it is up, and on stderr once it is gone, where they stay.
    std::vector<std::string> told;
    const std::unique_ptr<acquisition::ReadingSource> source =
        reading_source(w.acquisition, {w.direct, true},
                       [&told](const std::string &line) { told.push_back(line); });
    {
        FullScreen screen;
        View view(w.acquisition);
        std::thread keys([&] {
            while (!stop.load()) {
                const int k = screen.key(50);
                if (k == 'q' || k == 'Q')
                    stop.store(true);
            }
        });
        std::size_t shown = 0;
        outcome = run_acquisition(w.acquisition, *source, stop, [&](const acquisition::Sample &s) {
            for (; shown < told.size(); ++shown)
                view.tell(told[shown]);
            view.show(s);
            return true;
        });
        stop.store(true);
        keys.join();
    }
    for (const std::string &line : told)
        std::cerr << "qm384: " << line << std::endl;
    if (outcome.end == acquisition::End::open_failed)
        fail(open_failure(w.acquisition.port, outcome.open_error));
}

} // namespace

void add_watch_command(CLI::App &app) {
    // Shared with the callback, which runs after this function has returned; the options are
    // filled in during parsing, so they need an owner that lives that long.
    auto w = std::make_shared<WatchOptions>();
    CLI::App *command = app.add_subcommand("watch", "Watch all channels on a full-screen view.");
    add_schedule_options(*command, w->acquisition, w->port,
                         "time from one reading to the next (default 100ms)");
    add_direct_option(*command, w->direct);
    command->callback([w] { run_watch(*w); });
}

} // namespace qm384::cli
