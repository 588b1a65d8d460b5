#include "bench/suite/report.h"

#include "acquisition/sample_format.h"

#include <ctime>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/utsname.h>
#include <thread>

namespace bench {
namespace {

std::string cpu_model() {
    std::ifstream in("/proc/cpuinfo");
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("model name", 0) == 0)
            return line.substr(line.find(':') + 2);
    }
    return "unknown";
}

std::string format(double v, const std::string &unit) {
    char text[64];
    // The unit sets the decimals: 12.345 shows as "12.3 us" but as "12.345 ms". A unit not named
    // here gets three.
    const char *form = unit == "us" || unit == "MiB" ? "%.1f %s"
                       : unit == "/s"                ? "%.0f %s"
                       : unit == "allocs"            ? "%.0f %s"
                       : unit == "%"                 ? "%.2f %s"
                                                     : "%.3f %s";
    std::snprintf(text, sizeof text, form, v, unit.c_str());
    return text;
}

const char *result_text(Verdict v) {
    switch (v) {
    case Verdict::pass:
        return "pass";
    case Verdict::fail:
        return "FAIL";
    case Verdict::reference:
        return "-";
    case Verdict::not_run:
        return "not run";
    }
    return "";
}

std::string ratio_text(const Row &r) {
    if (!r.ratio)
        return "";
    char text[64];
    std::snprintf(text, sizeof text, "%.3fx %s", *r.ratio, r.ratio_to.c_str());
    return text;
}

std::string quoted(const std::string &s) {
    std::string out;
    qm384::acquisition::append_json_string(out, s);
    return out;
}

} // namespace

Machine this_machine() {
    Machine m;
    m.cpu = cpu_model();
    // The standard allows 0 here when the number is not known.
    m.cores = std::thread::hardware_concurrency();
    utsname u;
    if (uname(&u) == 0)
        m.kernel = std::string(u.sysname) + " " + u.release;
    char date[32];
    const std::time_t now = std::time(nullptr);
    // gmtime matches the "UTC" written into the format; local time would make the label false.
    std::strftime(date, sizeof date, "%Y-%m-%d %H:%M UTC", std::gmtime(&now));
    m.date = date;
    return m;
}

void print_table(std::FILE *out, const Machine &machine, const std::vector<Row> &rows) {
    std::fprintf(out, "qm384 benchmarks: %s, %u cores, %s, %s\n", machine.cpu.c_str(),
                 machine.cores, machine.kernel.c_str(), machine.date.c_str());
    // Shared by the heading and the rows, which is why each number is turned into text first. The
    // widths are minimums: a longer name shifts its line and is not cut.
    const char *form = "%-34s %6s %13s %13s %17s  %-30s %s\n";
    std::fprintf(out, form, "row", "reps", "median", "p99", "ratio", "goal", "result");
    for (const Row &r : rows) {
        const bool measured = r.verdict != Verdict::not_run;
        std::string result = result_text(r.verdict);
        // A measured row reads "pass (note)", one that was not run "not run: note", since there
        // the note is the reason.
        if (!r.note.empty())
            result += (measured ? " (" : ": ") + r.note + (measured ? ")" : "");
        std::fprintf(out, form, r.name.c_str(),
                     measured ? std::to_string(r.figure.reps).c_str() : "",
                     measured ? format(r.figure.median, r.unit).c_str() : "",
                     measured ? format(r.figure.p99, r.unit).c_str() : "", ratio_text(r).c_str(),
                     r.goal.c_str(), result.c_str());
    }
}

void write_json(const std::string &path, const Machine &machine, const std::vector<Row> &rows) {
    std::ostringstream j;
    // The default of 6 significant digits would write 1234567.8 as 1.23457e+06.
    j.precision(10);
    j << "{\n  \"machine\": {\"cpu\": " << quoted(machine.cpu) << ", \"cores\": " << machine.cores
      << ", \"kernel\": " << quoted(machine.kernel) << ", \"date\": " << quoted(machine.date)
      << "},\n  \"rows\": [";
    for (std::size_t k = 0; k < rows.size(); ++k) {
        const Row &r = rows[k];
        // The comma goes before every row but the first, so none trails at the end, and no rows at
        // all still give a valid empty array.
        j << (k ? ",\n" : "\n") << "    {\"name\": " << quoted(r.name)
          << ", \"unit\": " << quoted(r.unit) << ", \"reps\": " << r.figure.reps
          << ", \"median\": " << r.figure.median << ", \"p99\": " << r.figure.p99
          << ", \"max\": " << r.figure.max << ", \"ratio\": ";
        // null keeps a row without a reference apart from one whose ratio is 0.
        if (r.ratio)
            j << *r.ratio;
        else
            j << "null";
        j << ", \"ratio_to\": " << quoted(r.ratio_to) << ", \"goal\": " << quoted(r.goal)
          << ", \"result\": " << quoted(result_text(r.verdict)) << ", \"note\": " << quoted(r.note)
          << "}";
    }
    j << "\n  ]\n}\n";
    // Opening truncates the old results, so this waits until the whole text has been built.
    std::ofstream out(path);
    out << j.str();
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

} // namespace bench
