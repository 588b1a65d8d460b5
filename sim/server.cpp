#include "sim/server.h"

#include <cerrno>
#include <poll.h>
#include <unistd.h>

namespace qm384::sim {

Server::Server(const Options &options, Line &line, Wakeups &wakeups, std::FILE *log)
    : options_(options), line_(line), wakeups_(wakeups), log_(log),
      signals_(options.values ? SignalSource(*options.values) : SignalSource()),
      schedule_(options.fault_after, options.fault_every, options.fault_rate, options.seed,
                options.fault_count),
      start_ns_(monotonic_ns()), values_file_(options.values_file) {}

Server::End Server::run() {
    for (;;) {
        if (const std::optional<Wake> w = wakeups_.take()) {
            switch (*w) {
            case Wake::stop:
                return End::stop;
            case Wake::lifeline_ended:
                return End::lifeline_ended;
            case Wake::child:
                return End::child;
            }
        }
        // No terminal is left after a hang-up, so this waits without a descriptor until a signal
        // or the lifeline gives take something to report.
        if (hung_up_) {
            wakeups_.wait(-1, 0, -1);
            continue;
        }
        // tidy comes before master because it may close the terminal served last round and mark
        // another as taken; a master_ kept from before could be a closed descriptor.
        const std::int64_t tidy_at = line_.tidy();
        master_ = line_.master();
        if (!wakeups_.wait(master_, POLLIN, tidy_at))
            continue;
        std::uint8_t buffer[256];
        const ssize_t got = read(master_, buffer, sizeof buffer);
        if (got < 0 && (errno == EAGAIN || errno == EINTR))
            continue;
        // On Linux, reading a master whose slave has no holder left fails with EIO. The parser is
        // replaced so that half a request from the host that left is not joined to the first bytes
        // of the next one.
        if (got <= 0) {
            // The last host has closed the port: the next starts afresh.
            parser_ = RequestParser();
            std::string error;
            if (line_.renew(error))
                continue;
            std::fprintf(stderr, "qm384-sim: %s\n", error.c_str());
            line_.hang_up();
            hung_up_ = true;
            return End::hung_up;
        }
        // A request that came in with earlier ones is taken up when their replies are out.
        std::int64_t taken_up = monotonic_ns();
        events_.clear();
        parser_.feed(buffer, static_cast<std::size_t>(got), events_);
        for (const RequestParser::Event &e : events_) {
            log_event(e);
            if (e.kind == RequestParser::Event::stray) {
                ++stats_.stray;
                continue;
            }
            if (!answer(e.as_request(), taken_up)) {
                if (hung_up_)
                    return End::hung_up;
                break; // a stop: the next round reports it
            }
            // The next request of the same read is timed from here, not from its arrival, so its
            // reply does not overlap the one just sent.
            taken_up = monotonic_ns();
        }
    }
}

bool Server::answer(Request request, std::int64_t arrived_ns) {
    ++stats_.requests;
    Fault fault;
    if (options_.hangup_after && stats_.requests > *options_.hangup_after)
        fault.kind = FaultKind::hangup;
    else if (schedule_.next())
        fault = options_.fault;
    const double seconds = static_cast<double>(arrived_ns - start_ns_) / 1e9;
    const std::optional<Values> moved = values_file_.current();
    const Transmission t = plan_reply(build_reply(request, moved ? *moved : signals_.at(seconds)),
                                      fault, options_.instant);
    ++(fault.kind == FaultKind::none ? stats_.good : stats_.faulty);
    return send(t, arrived_ns);
}

// Sends in one write when nothing is paced, else byte by byte. Each byte's time is reckoned from
// first, not from the byte before, so a late wakeup does not add up: at an interval of 87000 ns
// byte 2 is due 174000 ns after first. Only the last byte gets last_delay_ns on top.
bool Server::send(const Transmission &t, std::int64_t arrived_ns) {
    const std::int64_t first = arrived_ns + t.first_ns;
    if (t.hangup || (t.interval_ns == 0 && t.last_delay_ns == 0) || t.bytes.empty()) {
        if (!wakeups_.sleep_until(first))
            return false;
        if (t.hangup) {
            line_.hang_up();
            hung_up_ = true;
            return false;
        }
        return write_all(t.bytes.data(), t.bytes.size());
    }
    for (std::size_t k = 0; k < t.bytes.size(); ++k) {
        const std::int64_t delay = k + 1 == t.bytes.size() ? t.last_delay_ns : 0;
        if (!wakeups_.sleep_until(first + static_cast<std::int64_t>(k) * t.interval_ns + delay))
            return false;
        if (!write_all(&t.bytes[k], 1))
            return false;
    }
    return true;
}

// Returns false only for a stop while the queue is full. A partial write moves bytes on and goes
// round for the rest.
bool Server::write_all(const std::uint8_t *bytes, std::size_t n) {
    while (n > 0) {
        const ssize_t put = write(master_, bytes, n);
        if (put > 0) {
            bytes += put;
            n -= static_cast<std::size_t>(put);
            continue;
        }
        if (put < 0 && errno == EINTR)
            continue;
        if (put < 0 && errno != EAGAIN)
            return true; // the host cannot take it: the reply is lost, as on a real line
        // The host's input queue is full: wait until it reads, or until a stop.
        if (wakeups_.interrupted())
            return false;
        wakeups_.wait(master_, POLLOUT, -1);
    }
    return true;
}

void Server::log_event(const RequestParser::Event &e) {
    if (!log_)
        return;
    if (e.kind == RequestParser::Event::stray) {
        std::fprintf(log_, "stray %02x\n", e.byte);
    } else {
        const auto b = e.as_request().bytes();
        std::fprintf(log_, "%02x %02x %02x\n", b[0], b[1], b[2]);
    }
    // Flushed at every line, so a reader can follow the log while the simulator runs.
    std::fflush(log_);
}

} // namespace qm384::sim
