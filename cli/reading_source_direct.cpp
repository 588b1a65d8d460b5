// Built without serve: there is no service to read through.
#include "cli/reading_source.h"

#include "acquisition/port_messages.h"

namespace qm384::cli {

std::unique_ptr<acquisition::ReadingSource> reading_source(const acquisition::AcquisitionOptions &o,
                                                           SourceChoice,
                                                           std::function<void(std::string)>) {
    return std::make_unique<acquisition::LibrarySource>(o);
}

std::string serving_service(const acquisition::PortArgument &) {
    return "";
}

std::string service_advice(const std::string &) {
    return "";
}

std::string open_failure(const acquisition::PortArgument &port, std::error_code error) {
    return acquisition::open_failure_text(port, error);
}

} // namespace qm384::cli
