#include "cli/status_line.h"

#include "cli/terminal.h"

#include <cstdio>

namespace qm384::cli {
namespace {

constexpr auto redraw_every = std::chrono::milliseconds(250);

double per_second(std::uint64_t n, acquisition::Nanoseconds d) {
    return d.count() > 0 ? static_cast<double>(n) * 1e9 / static_cast<double>(d.count()) : 0.0;
}

} // namespace

StatusLine::StatusLine() : live(stderr_is_terminal()), started(acquisition::Clock::now()) {}

void StatusLine::clear() {
    if (shown)
        std::fputs("\r\x1b[K", stderr);
    shown = false;
}

void StatusLine::say(const std::string &text) {
    clear();
    std::fprintf(stderr, "qm384: %s\n", text.c_str());
}

void StatusLine::count(const acquisition::Sample &sample) {
    if (sample.status == acquisition::Status::gone)
        return;
    ++seen.readings;
    seen.failures += sample.status == acquisition::Status::failed ? 1 : 0;
    const acquisition::Clock::time_point now = acquisition::Clock::now();
    if (!live || now - drawn < redraw_every)
        return;
    drawn = now;
    std::fprintf(stderr, "\r\x1b[K%llu readings, %.1f per second, %llu failures",
                 static_cast<unsigned long long>(seen.readings),
                 per_second(seen.readings, now - started),
                 static_cast<unsigned long long>(seen.failures));
    shown = true;
}

void StatusLine::summary(const acquisition::Totals &t) {
    clear();
    // On a schedule, the slots the run took, read or skipped: 4 readings at 100 ms are 10 a
    // second, although the last one ends 0.3 s after the first.
    const acquisition::Nanoseconds span = t.scheduled.count() > 0 ? t.scheduled : t.elapsed;
    std::fprintf(stderr,
                 "qm384: %llu readings, %llu failures, %llu skipped slots in %.2f s (%.1f per "
                 "second)\n",
                 static_cast<unsigned long long>(t.readings),
                 static_cast<unsigned long long>(t.failures),
                 static_cast<unsigned long long>(t.skipped),
                 static_cast<double>(t.elapsed.count()) / 1e9, per_second(t.readings, span));
}

} // namespace qm384::cli
