// qm384 log: readings on a fixed schedule to a file or stdout, as CSV or JSON
// lines, each line flushed as written; failures and unplugs are marked, not fatal.
#include "acquisition/influx_format.h"
#include "acquisition/port_messages.h"
#include "acquisition/sample_format.h"
#include "acquisition/stop_signal.h"
#include "cli/command_options.h"
#include "cli/fail.h"
#include "cli/reading_source.h"
#include "cli/status_line.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace qm384::cli {
namespace {

struct LogOptions {
    acquisition::AcquisitionOptions acquisition;
    PortChoice port;
    std::string output = "-";
    std::string format = "csv";
    std::string on_error = "mark"; // skip, mark or stop
    bool meta = false;
    bool direct = false;
};

// Owns the FILE it opens and closes it at the end, but leaves stdout open for the rest of the
// process. Keep it as one object: a copy would hold the same FILE and close it twice.
class Output {
  public:
    explicit Output(const std::string &path) : path(path) {
        // Opening empties a file that is already there. Binary mode keeps each '\n' of a named
        // file as it is on Windows.
        file = path == "-" ? stdout : std::fopen(path.c_str(), "wb");
        if (file == nullptr)
            fail("cannot write " + path + ": " + std::strerror(errno));
    }
    ~Output() {
        if (file != nullptr && file != stdout)
            std::fclose(file);
    }
    void write(const std::string &text) {
        // The flush is checked with the write, so a full disk ends the command at the row it hit;
        // the result of fclose is not looked at.
        if (std::fwrite(text.data(), 1, text.size(), file) != text.size() || std::fflush(file) != 0)
            fail("cannot write " + (path == "-" ? std::string("stdout") : path) + ": " +
                 std::strerror(errno));
    }

  private:
    std::string path;
    std::FILE *file;
};

std::string meta_header(const std::string &format, const acquisition::AcquisitionOptions &o,
                        const Configuration &c) {
    const acquisition::PortArgument &p = o.port;
    const std::string start = acquisition::utc_text(std::chrono::system_clock::now());
    if (format == "jsonl") {
        std::string line = "{\"port\":" + std::to_string(p.number) + ",\"device\":";
        acquisition::append_json_string(line, acquisition::port_device(p));
        line += ",\"start\":\"" + start + "\",\"tool\":\"qm384 " QM384_VERSION "\"";
        if (c.file) {
            line += ",\"config\":";
            acquisition::append_json_string(line, c.file->path);
            line += ",\"config_sha256\":\"" + c.file->sha256 + "\",\"converter\":";
            acquisition::append_json_string(line, c.converter->name);
            line += ",\"units\":{";
            for (const acquisition::NamedChannel &n : o.named) {
                acquisition::append_json_string(line, n.name);
                line += ':';
                acquisition::append_json_string(line, n.unit);
                line += &n == &o.named.back() ? "" : ",";
            }
            line += '}';
        }
        return line + "}\n";
    }
    std::string header = "# port: " + acquisition::port_label(p) +
                         "\n# device: " + acquisition::port_device(p) + "\n# start: " + start +
                         "\n# tool: qm384 " QM384_VERSION "\n";
    if (c.file)
        header += "# config: " + c.file->path + "\n# config sha256: " + c.file->sha256 +
                  "\n# converter: " + c.converter->name + "\n";
    return header;
}

std::string influx_tags_for(const acquisition::AcquisitionOptions &o, const Configuration &c) {
    const acquisition::PortArgument &p = o.port;
    return acquisition::influx_tags(c.name,
                                    p.path.empty() ? "COM" + std::to_string(p.number) : p.path);
}

std::string seconds_text(acquisition::Nanoseconds d) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.3f s", static_cast<double>(d.count()) / 1e9);
    return buffer;
}

void run_log(const LogOptions &l) {
    acquisition::AcquisitionOptions o = l.acquisition;
    const Configuration configuration = configure(l.port, o);
    if (l.meta && l.format == "influx")
        fail("--meta: the line protocol has no header; the tags name converter and port",
             bad_usage);
    acquisition::prepare_port(o.port);
    const std::string tags = influx_tags_for(o, configuration);
    Output out(l.output);
    if (l.meta)
        out.write(meta_header(l.format, o, configuration));
    if (l.format == "csv")
        out.write(acquisition::csv_header(o));

    StatusLine status;
    const std::unique_ptr<acquisition::ReadingSource> source = reading_source(
        o, {l.direct, true}, [&status](const std::string &text) { status.say(text); });
    std::string line;
    bool stopped_on_error = false;
    acquisition::Clock::time_point gone_since;
    const acquisition::Outcome outcome = run_acquisition(
        o, *source, acquisition::stop_on_signals(), [&](const acquisition::Sample &s) {
            if (s.status == acquisition::Status::gone) {
                gone_since = acquisition::Clock::now();
                status.say(port_label(o.port) + " is gone (" + s.open_error.message() +
                           "); waiting for it to come back");
            } else if (gone_since != acquisition::Clock::time_point()) {
                status.say(port_label(o.port) + " is back after " +
                           seconds_text(acquisition::Clock::now() - gone_since));
                gone_since = acquisition::Clock::time_point();
            }
            if (s.status == acquisition::Status::failed)
                status.say("reading at " + seconds_text(s.elapsed) + ": " + sample_error_name(s) +
                           ": " + reading_failure_text(o.port, s.error));
            if (s.status == acquisition::Status::ok || l.on_error != "skip") {
                line.clear();
                if (l.format == "csv")
                    append_csv_row(line, s, o);
                else if (l.format == "influx")
                    append_influx_line(line, s, o, tags);
                else
                    append_json_line(line, s, o);
                out.write(line);
            }
            status.count(s);
            stopped_on_error = s.status != acquisition::Status::ok && l.on_error == "stop";
            return !stopped_on_error;
        });
    if (outcome.end == acquisition::End::open_failed)
        fail(open_failure(o.port, outcome.open_error));
    status.summary(outcome.totals);
    if (stopped_on_error)
        throw CLI::RuntimeError(1);
}

} // namespace

void add_log_command(CLI::App &app) {
    auto l = std::make_shared<LogOptions>();
    CLI::App *command = app.add_subcommand("log", "Log readings on a fixed schedule.");
    add_schedule_options(*command, l->acquisition, l->port,
                         "time from one reading to the next (default 100ms; 0: back to back)");
    CLI::Option *count =
        command->add_option("-n,--count", l->acquisition.count, "stop after this many readings")
            ->check(CLI::PositiveNumber);
    add_duration_option(
        *command, "--duration", [l](acquisition::Nanoseconds d) { l->acquisition.duration = d; },
        "stop after this long, as in 10m")
        ->excludes(count);
    command->add_option("-o,--output", l->output, "file to write (default -, stdout)")
        ->type_name("FILE");
    command
        ->add_option("--format", l->format,
                     "csv (default), jsonl, or influx (InfluxDB's line protocol, for Telegraf's "
                     "execd input and influx write)")
        ->check(CLI::IsMember({"csv", "jsonl", "influx"}));
    add_channels_option(*command, l->acquisition.channels);
    command
        ->add_option("--on-error", l->on_error,
                     "a failed reading: skip (no row), mark (a row naming the error, default), "
                     "stop (the row, then exit 1)")
        ->check(CLI::IsMember({"skip", "mark", "stop"}));
    command->add_flag("--meta", l->meta, "start with a header of port, device, start time, tool");
    add_direct_option(*command, l->direct);
    command->callback([l] { run_log(*l); });
}

} // namespace qm384::cli
