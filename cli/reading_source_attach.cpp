// Built with serve: through the service that holds the port, unless --direct.
#include "cli/reading_source.h"

#include "attach/attaching_source.h"

#include <cstdio>

namespace qm384::cli {
namespace {

std::string milliseconds_text(acquisition::Nanoseconds d) {
    char text[32];
    std::snprintf(text, sizeof text, "%g ms", static_cast<double>(d.count()) / 1e6);
    return text;
}

} // namespace

std::unique_ptr<acquisition::ReadingSource> reading_source(acquisition::AcquisitionOptions &o,
                                                           SourceChoice choice,
                                                           std::function<void(std::string)> say) {
    if (choice.direct)
        return std::make_unique<acquisition::LibrarySource>(o);
    auto source = std::make_unique<attach::AttachingSource>(o, say);
    if (!choice.scheduled)
        return source;
    // Its readings come no faster than the service takes them.
    const std::optional<acquisition::Nanoseconds> interval = source->service_interval();
    if (interval && *interval > o.interval) {
        say("qm384 serve reads " + port_label(o.port) + " every " + milliseconds_text(*interval) +
            ": reading at that interval, not every " + milliseconds_text(o.interval));
        o.interval = *interval;
    }
    return source;
}

} // namespace qm384::cli
