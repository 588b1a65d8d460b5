// qm384 read: one reading of all channels (or the chosen ones), one line.
#include "acquisition/port_messages.h"
#include "acquisition/sample_format.h"
#include "acquisition/stop_signal.h"
#include "cli/command_options.h"
#include "cli/fail.h"
#include "cli/reading_source.h"

#include <iostream>
#include <memory>

namespace qm384::cli {
namespace {

struct ReadOptions {
    acquisition::AcquisitionOptions acquisition;
    PortChoice port;
    bool json = false;
    bool direct = false;
};

// "ch1=1021 ch2=2047 ... supply=11.93V"
std::string plain_line(const acquisition::Sample &s, const acquisition::AcquisitionOptions &o) {
    std::string line;
    for (std::uint8_t c = 1; c <= 8; ++c) {
        if (acquisition::reports_channel(o, c))
            line += (line.empty() ? "ch" : " ch") + std::to_string(c) + "=" +
                    std::to_string(s.values[c - 1]);
    }
    for (const acquisition::NamedChannel &n : o.named) {
        if (!reports_channel(o, n.channel))
            continue;
        line += " " + n.name + "=";
        append_named_value(line, n, s.values[n.channel - 1]);
        line += n.unit;
    }
    return line + "\n";
}

void run_read(const ReadOptions &r) {
    acquisition::AcquisitionOptions o = r.acquisition;
    configure(r.port, o);
    o.count = 1;
    o.interval = acquisition::Nanoseconds(0);
    acquisition::prepare_port(o.port);
    const std::unique_ptr<acquisition::ReadingSource> source =
        reading_source(o, {r.direct, false}, [](const std::string &line) {
            std::cerr << "qm384: " << line << std::endl;
        });
    acquisition::Sample taken;
    const acquisition::Outcome outcome = run_acquisition(o, *source, acquisition::stop_on_signals(),
                                                         [&taken](const acquisition::Sample &s) {
                                                             taken = s;
                                                             return false;
                                                         });
    if (outcome.end == acquisition::End::open_failed)
        fail(open_failure(o.port, outcome.open_error));
    if (outcome.totals.readings == 0)
        fail("stopped before the reading");
    if (taken.status != acquisition::Status::ok)
        fail(acquisition::reading_failure_text(o.port, taken.error));
    std::cout << (r.json ? acquisition::read_json_line(taken, o) : plain_line(taken, o))
              << std::flush;
}

} // namespace

void add_read_command(CLI::App &app) {
    auto r = std::make_shared<ReadOptions>();
    CLI::App *command = app.add_subcommand("read", "Take one reading and print it on one line.");
    add_port_choice_options(*command, r->port);
    add_channels_option(*command, r->acquisition.channels);
    add_timeout_option(*command, r->acquisition.timeout_ms);
    command->add_flag("--json", r->json,
                      "one JSON object: time, elapsed_s, ch1..ch8, the named channels, error (and "
                      "the named channels' units)");
    add_direct_option(*command, r->direct);
    command->callback([r] { run_read(*r); });
}

} // namespace qm384::cli
