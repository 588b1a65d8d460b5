#include "acquisition/sample_format.h"
#include "service/history/export.h"
#include "service/history/export_file.h"

#include <ext/stdio_filebuf.h>

#include <cerrno>
#include <cstring>
#include <ostream>

namespace qm384::service::history {

std::optional<ExportFormat> export_format_named(const std::string &name) {
    if (name == "csv")
        return ExportFormat::csv;
    if (name == "jsonl")
        return ExportFormat::jsonl;
    if (name == "h5")
        return ExportFormat::h5;
    return std::nullopt;
}

std::string export_text(const Reader &reader, const std::string &converter, TimeRange range,
                        ExportFormat format, std::ostream &out, const ExportProgress &progress) {
    const std::optional<std::vector<NamedChannel>> named = reader.channels(converter);
    if (!named)
        return "the history holds no converter " + converter;
    acquisition::AcquisitionOptions columns;
    columns.named = *named;
    if (format == ExportFormat::csv)
        out << acquisition::csv_header(columns);
    const std::int64_t total = reader.raw_count(converter, range);
    std::int64_t done = 0;
    std::optional<std::int64_t> first_ns;
    std::string line;
    const DbError e = reader.raw(converter, range, [&](const RawRow &row) {
        if (!first_ns)
            first_ns = row.time_ns;
        Sample s;
        s.time = std::chrono::system_clock::time_point(
            std::chrono::duration_cast<std::chrono::system_clock::duration>(
                std::chrono::nanoseconds(row.time_ns)));
        s.elapsed = std::chrono::nanoseconds(row.time_ns - *first_ns);
        s.round_trip = std::chrono::microseconds(2 * row.uncertainty_us);
        s.status = row.status;
        s.error = row.error;
        s.values = row.values;
        line.clear();
        if (format == ExportFormat::csv)
            acquisition::append_csv_row(line, s, columns);
        else
            acquisition::append_json_line(line, s, columns);
        out << line;
        if (progress && ++done % 4096 == 0)
            progress(done, total);
        return static_cast<bool>(out);
    });
    if (progress)
        progress(done, total);
    if (e)
        return "cannot read the history: " + e.message;
    return out ? "" : "cannot write the export";
}

std::string export_text_file(const Reader &reader, const std::string &converter, TimeRange range,
                             ExportFormat format, const std::string &path,
                             const ExportProgress &progress) {
    return export_in_place(path, [&](const std::string &part) -> std::string {
        const int fd = create_new_file(part);
        if (fd < 0)
            return "cannot make " + part + ": " + std::strerror(errno);
        __gnu_cxx::stdio_filebuf<char> file(fd, std::ios::out | std::ios::binary); // closes fd
        std::ostream out(&file);
        const std::string why = export_text(reader, converter, range, format, out, progress);
        if (why.empty() && (!out.flush() || file.close() == nullptr))
            return "cannot write " + part;
        return why;
    });
}

} // namespace qm384::service::history
