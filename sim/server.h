// Serves requests on the master side of the pseudo-terminal.
#pragma once

#include "sim/faults.h"
#include "sim/frames.h"
#include "sim/line.h"
#include "sim/options.h"
#include "sim/signals.h"
#include "sim/values_file.h"
#include "sim/wakeups.h"

#include <cstdint>
#include <cstdio>
#include <vector>

namespace qm384::sim {

struct Stats {
    std::uint64_t requests = 0; // well-formed requests received
    std::uint64_t good = 0;     // answered with a well-formed reply
    std::uint64_t faulty = 0;   // answered with a fault (or a hang-up)
    std::uint64_t stray = 0;    // bytes dropped
};

class Server {
  public:
    // log may be null.
    Server(const Options &options, Line &line, Wakeups &wakeups, std::FILE *log);

    enum class End { stop, lifeline_ended, child, hung_up };

    // Serves until something ends it; a host that closes the port is not an
    // end, the next one is served on a fresh terminal. After a hang-up it may
    // be called again and then only waits for the other events.
    End run();

    const Stats &stats() const { return stats_; }

  private:
    // Answers one request; false when the line was hung up or a stop interrupted it.
    bool answer(Request request, std::int64_t arrived_ns);
    bool send(const Transmission &t, std::int64_t arrived_ns);
    bool write_all(const std::uint8_t *bytes, std::size_t n);
    void log_event(const RequestParser::Event &e);

    const Options &options_;
    Line &line_;
    int master_ = -1; // where the request being answered came from
    Wakeups &wakeups_;
    std::FILE *log_;
    SignalSource signals_;
    FaultSchedule schedule_;
    RequestParser parser_;
    std::vector<RequestParser::Event> events_;
    std::int64_t start_ns_;
    ValuesFile values_file_; // with no file given, never any values
    bool hung_up_ = false;
    Stats stats_;
};

} // namespace qm384::sim
