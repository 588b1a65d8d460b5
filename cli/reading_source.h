// Where read, log and watch take their readings from: through a running qm384 serve that holds
// the port (its runtime file lists the same device), so that the port is not "busy"; with
// --direct, or in a build without serve, from the port itself.
#pragma once

#include "acquisition/acquisition.h"

#include <functional>
#include <memory>
#include <string>

namespace qm384::cli {

struct SourceChoice {
    bool direct = false;    // --direct: never through a service
    bool scheduled = false; // log, watch: the service's slots, and its longer interval said
};

// `o` outlives the source. `say` tells the user one
// line (without "qm384: ").
std::unique_ptr<acquisition::ReadingSource> reading_source(const acquisition::AcquisitionOptions &o,
                                                           SourceChoice choice,
                                                           std::function<void(std::string)> say);

// The running qm384 serve that reads this port, for a message ("qm384 serve (pid 1234), as
// its converter bench-a"); "" when none does.
std::string serving_service(const acquisition::PortArgument &port);

// What to do about a port that `service` (as serving_service() gives it) reads.
std::string service_advice(const std::string &service);

// Why the port could not be opened. When a running service reads it, closing "that program"
// would only have the service start its worker again: how to reach it, or stop it, instead.
std::string open_failure(const acquisition::PortArgument &port, std::error_code error);

} // namespace qm384::cli
