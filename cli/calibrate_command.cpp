// qm384 calibrate: a channel's two-point calibration from two references, written into the
// configuration file. Prompts go to stderr and answers come from stdin, so a pipe can drive it.
#include "acquisition/port_messages.h"
#include "acquisition/stop_signal.h"
#include "cli/command_options.h"
#include "cli/fail.h"
#include "cli/reading_source.h"
#include "config/calibration_edit.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <sstream>

namespace qm384::cli {
namespace {

struct CalibrateOptions {
    acquisition::AcquisitionOptions acquisition;
    PortChoice port;
    std::uint8_t channel = 0;
    std::vector<double> values;
};

struct Measured {
    double mean = 0;
    double spread = 0; // standard deviation
    std::uint64_t readings = 0;
};

// An empty line is a valid answer, which is how a bare Enter confirms a reference is connected.
// End of input is a failure instead, so a pipe that runs dry cannot pass for a confirmation.
std::string ask(const std::string &prompt) {
    std::cerr << prompt << std::flush;
    std::string answer;
    if (!std::getline(std::cin, answer))
        fail("no answer on stdin; nothing written");
    return answer;
}

double ask_number(const std::string &prompt) {
    for (;;) {
        const std::string answer = ask(prompt);
        char *end = nullptr;
        const double value = std::strtod(answer.c_str(), &end);
        // Something must have been parsed, and only blanks or a carriage return may follow it:
        // "12.5 \r" is taken, while "", "12 mV", "inf" and "nan" are asked again.
        if (end != answer.c_str() &&
            std::string(end).find_first_not_of(" \t\r") == std::string::npos &&
            std::isfinite(value))
            return value;
        std::cerr << "qm384: not a number: \"" << answer << "\"\n";
    }
}

Measured measure(const acquisition::AcquisitionOptions &o) {
    double sum = 0, squares = 0;
    std::uint64_t failed = 0;
    Measured m;
    const acquisition::Outcome outcome =
        run_acquisition(o, acquisition::stop_on_signals(), [&](const acquisition::Sample &s) {
            if (s.status != acquisition::Status::ok) {
                ++failed;
                return s.status != acquisition::Status::gone;
            }
            const double v = s.values[o.channels[0] - 1];
            sum += v;
            squares += v * v;
            ++m.readings;
            return true;
        });
    if (outcome.end == acquisition::End::open_failed)
        fail(open_failure(o.port, outcome.open_error));
    if (m.readings == 0)
        fail("no good reading of ch" + std::to_string(o.channels[0]) + " (" +
             std::to_string(failed) + " failed); nothing written");
    const double n = static_cast<double>(m.readings);
    m.mean = sum / n;
    m.spread = std::sqrt(std::max(0.0, squares / n - m.mean * m.mean));
    return m;
}

std::string measured_text(const Measured &m) {
    std::ostringstream text;
    text.setf(std::ios::fixed);
    text.precision(2);
    text << "mean " << m.mean << " mV, spread (standard deviation) " << m.spread << " mV over "
         << m.readings << " readings";
    return text.str();
}

void run_calibrate(const CalibrateOptions &options) {
    acquisition::AcquisitionOptions o = options.acquisition;
    o.channels = {options.channel};
    o.interval = acquisition::Nanoseconds(0);
    const Configuration c = configure(options.port, o);
    if (!c.file)
        fail("calibrate needs --config FILE: the file it writes the calibration into", bad_usage);
    const config::Channel *channel = config::find_channel(*c.converter, options.channel);
    if (channel == nullptr)
        fail(c.file->path + ": converter \"" + c.converter->name +
                 "\" has no [converter.channels." + std::to_string(options.channel) +
                 "]; add it with a name first",
             bad_usage);
    acquisition::prepare_port(o.port);
    const std::string ch = "ch" + std::to_string(options.channel) + " (" + channel->name + ")";

    ask("Connect the low reference to " + ch + ", then press Enter. ");
    const Measured low = measure(o);
    std::cerr << "low:  " << measured_text(low) << "\n";
    ask("Connect the high reference to " + ch + ", then press Enter. ");
    const Measured high = measure(o);
    std::cerr << "high: " << measured_text(high) << "\n";
    if (std::abs(high.mean - low.mean) <= low.spread + high.spread) {
        char apart[64];
        std::snprintf(apart, sizeof apart, "%.2f mV apart, within their spread of %.2f mV",
                      std::abs(high.mean - low.mean), low.spread + high.spread);
        fail(std::string("the two references read ") + apart +
             ": no line to draw through them; nothing written");
    }

    const std::string unit = channel->unit.empty() ? "" : " (" + channel->unit + ")";
    config::Calibration calibration;
    calibration.raw = {low.mean, high.mean};
    if (options.values.empty()) {
        calibration.value[0] = ask_number("True value of the low reference" + unit + ": ");
        calibration.value[1] = ask_number("True value of the high reference" + unit + ": ");
    } else {
        calibration.value = {options.values[0], options.values[1]};
    }
    if (calibration.value[0] == calibration.value[1])
        fail("the two true values are equal: every reading would give the same; nothing written");
    try {
        const std::string text =
            config::with_calibration(*c.file, c.converter->name, options.channel, calibration);
        config::write_calibrated(c.file->path, c.file->sha256, text);
    } catch (const config::Error &e) {
        fail(e.what());
    }
    std::cerr << "wrote " << config::calibration_line(calibration) << " for " << ch << " into "
              << c.file->path << "\n";
}

} // namespace

void add_calibrate_command(CLI::App &app) {
    auto o = std::make_shared<CalibrateOptions>();
    CLI::App *command = app.add_subcommand(
        "calibrate",
        "Calibrate a channel on two references and write it into the configuration file.");
    add_port_choice_options(*command, o->port);
    command->get_option("--config")->required();
    command->add_option("-c,--channel", o->channel, "the channel to calibrate, 1 to 8")
        ->type_name("CH")
        ->check(channel_number())
        ->required();
    command
        ->add_option("--samples", o->acquisition.count,
                     "readings averaged at each reference (default 50)")
        ->check(CLI::PositiveNumber);
    o->acquisition.count = 50;
    command
        ->add_option("--values", o->values,
                     "the references' true values V1,V2 in the channel's unit (default: asked)")
        ->type_name("V1,V2")
        ->delimiter(',')
        ->expected(1, 2); // two, checked below: CLI11 would show "V1,V2 x 2"
    add_timeout_option(*command, o->acquisition.timeout_ms);
    command->callback([o] {
        if (o->values.size() == 1)
            fail("--values: give both true values, as in --values 0,10", bad_usage);
        run_calibrate(*o);
    });
}

} // namespace qm384::cli
