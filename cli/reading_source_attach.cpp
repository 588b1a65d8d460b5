// Built with serve: through the service that holds the port, unless --direct.
#include "cli/reading_source.h"

#include "acquisition/port_messages.h"
#include "attach/attaching_source.h"
#include "attach/runtime_file.h"

#include <cstdio>

namespace qm384::cli {
namespace {

std::string milliseconds_text(acquisition::Nanoseconds d) {
    char text[32];
    std::snprintf(text, sizeof text, "%g ms", static_cast<double>(d.count()) / 1e6);
    return text;
}

} // namespace

std::unique_ptr<acquisition::ReadingSource> reading_source(const acquisition::AcquisitionOptions &o,
                                                           SourceChoice choice,
                                                           std::function<void(std::string)> say) {
    if (choice.direct)
        return std::make_unique<acquisition::LibrarySource>(o);
    auto source = std::make_unique<attach::AttachingSource>(o, choice.scheduled, say);
    if (!choice.scheduled)
        return source;
    // Its readings come no faster than the service takes them (the run keeps to that while it
    // reads through the service, and to the asked interval again once it reads directly).
    const std::optional<acquisition::Nanoseconds> interval = source->service_interval();
    if (interval && *interval > o.interval)
        say("qm384 serve reads " + port_label(o.port) + " every " + milliseconds_text(*interval) +
            ": reading at that interval, not every " + milliseconds_text(o.interval));
    return source;
}

std::string serving_service(const acquisition::PortArgument &port) {
    const std::uint64_t id = attach::device_id_of(acquisition::port_device(port));
    if (id == 0)
        return "";
    std::vector<std::string> distrusted;
    for (const attach::FoundService &s : attach::running_services(distrusted))
        for (const attach::RuntimeConverter &c : s.info.converters)
            if (c.device_id == id)
                return "qm384 serve (pid " + std::to_string(s.info.pid) + "), as its converter " +
                       c.name;
    return "";
}

std::string service_advice(const std::string &service) {
    return "it is served by " + service +
           "; read, log, watch and Python reach it through the service (without --direct); to "
           "open it yourself, stop the service first (end that pid, or for the system's "
           "service: systemctl stop qm384-serve; on Windows sc stop qm384)";
}

std::string open_failure(const acquisition::PortArgument &port, std::error_code error) {
    // The platform's own failure (busy); one from the service itself says what it is.
    const bool platform = error.category() == acquisition::last_open_error().category();
    const std::string service = platform ? serving_service(port) : "";
    if (service.empty())
        return acquisition::open_failure_text(port, error);
    return "cannot open " + acquisition::port_label(port) + ": " + service_advice(service);
}

} // namespace qm384::cli
