// qm384 export: the service's history over a time range as CSV, JSON lines or HDF5. The store is
// the one the running service names, else the configuration's, else ./history.sqlite; it is
// read only, also while the service writes it.
#include "attach/runtime_file.h"
#include "attach/service_client.h"
#include "cli/command_options.h"
#include "cli/commands.h"
#include "cli/fail.h"
#include "cli/terminal.h"
#include "config/config.h"
#include "service/history/export.h"
#include "service/history/iso_time.h"
#include "service/history/store_location.h"

#include <chrono>
#include <cstdio>
#include <iostream>
#include <memory>

namespace qm384::cli {
namespace {

namespace history = service::history;

struct ExportOptions {
    std::string from, to;
    std::string converter;
    std::string format;
    std::string output = "-";
    std::string config_path;
    std::string history_file;
};

// The file of the running service's history, when a service runs and keeps one.
std::optional<std::string> service_store() {
    std::vector<std::string> distrusted;
    for (const attach::FoundService &found : attach::running_services(distrusted)) {
        attach::ServiceClient client(found.info.url, found.info.token, found.info.certificate);
        if (!client.refusal().empty())
            continue;
        const attach::ServiceReply reply = client.get("/api/status", std::chrono::seconds(5));
        if (reply.status == 200)
            return history::store_file_in_status(reply.body);
    }
    return std::nullopt;
}

std::string store_path(const ExportOptions &o) {
    if (!o.history_file.empty())
        return o.history_file;
    if (std::optional<std::string> file = service_store())
        return *file;
    if (!o.config_path.empty()) {
        const config::Config c = config::load_config(o.config_path);
        const std::string file = history::store_file_in(
            c.serve.record_dir.empty() ? "." : c.serve.record_dir, c.serve.history);
        if (file.empty())
            fail(o.config_path + " keeps no history ([serve] history is \"\")");
        return file;
    }
    return "history.sqlite";
}

history::ExportFormat format_of(const ExportOptions &o) {
    if (!o.format.empty())
        return *history::export_format_named(o.format);
    const auto ends = [&](const char *suffix) {
        const std::string s = suffix;
        return o.output.size() > s.size() &&
               o.output.compare(o.output.size() - s.size(), s.size(), s) == 0;
    };
    if (ends(".h5") || ends(".hdf5"))
        return history::ExportFormat::h5;
    if (ends(".jsonl"))
        return history::ExportFormat::jsonl;
    return history::ExportFormat::csv;
}

// On a terminal, how far the export is, on one line redrawn.
history::ExportProgress progress_bar() {
    if (!stderr_is_terminal())
        return {};
    return [](std::int64_t done, std::int64_t total) {
        const int percent = total > 0 ? static_cast<int>(100 * done / total) : 100;
        const int filled = percent / 5;
        std::fprintf(stderr, "\r[%-20s] %3d%% %lld of %lld rows",
                     std::string(static_cast<std::size_t>(filled), '#').c_str(), percent,
                     static_cast<long long>(done), static_cast<long long>(total));
        if (done >= total)
            std::fprintf(stderr, "\n");
        std::fflush(stderr);
    };
}

void run_export(const ExportOptions &o) {
    const std::optional<std::int64_t> from = history::parse_iso_time(o.from);
    const std::int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                 std::chrono::system_clock::now().time_since_epoch())
                                 .count();
    const std::optional<std::int64_t> to = o.to.empty() ? now : history::parse_iso_time(o.to);
    if (!from || !to)
        fail("--from and --to take times such as 2027-01-05 or 2027-01-05T22:00:00Z", bad_usage);
    const std::string path = store_path(o);
    std::string why;
    const std::optional<history::Reader> reader = history::Reader::open(path, why);
    if (!reader)
        fail(why);
    const std::vector<std::string> in_file = reader->converters();
    std::vector<std::string> chosen = in_file;
    if (!o.converter.empty()) {
        if (std::find(in_file.begin(), in_file.end(), o.converter) == in_file.end())
            fail("the history " + path + " holds no converter " + o.converter);
        chosen = {o.converter};
    }
    const history::ExportFormat format = format_of(o);
    const history::TimeRange range{*from, *to};
    if (format == history::ExportFormat::h5) {
        if (o.output == "-")
            fail("an HDF5 export goes into a file: give -o FILE", bad_usage);
        why = history::export_hdf5(*reader, chosen, range, o.output, progress_bar());
    } else {
        if (chosen.size() != 1) {
            std::string names;
            for (const std::string &n : chosen)
                names += (names.empty() ? "" : ", ") + n;
            fail("the history holds " + (names.empty() ? std::string("no converter") : names) +
                     ": pick one with --converter (CSV and JSON lines hold one converter)",
                 bad_usage);
        }
        if (o.output == "-") {
            why = history::export_text(*reader, chosen.front(), range, format, std::cout,
                                       progress_bar());
            std::cout.flush();
        } else {
            why = history::export_text_file(*reader, chosen.front(), range, format, o.output,
                                            progress_bar());
        }
    }
    if (!why.empty())
        fail(why);
}

} // namespace

void add_export_command(CLI::App &app) {
    auto o = std::make_shared<ExportOptions>();
    CLI::App *command = app.add_subcommand(
        "export", "The service's history over a time range as CSV, JSON lines or HDF5.");
    command->add_option("--from", o->from, "the range's start: 2027-01-05, or 2027-01-05T22:00:00Z")
        ->type_name("TIME")
        ->required();
    command->add_option("--to", o->to, "the range's end (not in it; default now)")
        ->type_name("TIME");
    command
        ->add_option("--converter", o->converter,
                     "the converter's name (default: the only one; an HDF5 export holds all)")
        ->type_name("NAME");
    command
        ->add_option("--format", o->format, "csv, jsonl or h5 (default from -o's suffix, else csv)")
        ->check(CLI::IsMember({"csv", "jsonl", "h5"}))
        ->type_name("FORMAT");
    command->add_option("-o,--output", o->output, "the file to write (default stdout; - is stdout)")
        ->type_name("FILE");
    command
        ->add_option(
            "--config", o->config_path,
            "configuration file: its [serve] record_dir and history name the store when no "
            "service runs")
        ->type_name("FILE");
    command->add_option("--history", o->history_file, "the store's file itself")->type_name("FILE");
    command->callback([o] { run_export(*o); });
}

} // namespace qm384::cli
