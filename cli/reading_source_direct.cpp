// Built without serve: there is no service to read through.
#include "cli/reading_source.h"

namespace qm384::cli {

std::unique_ptr<ReadingSource> reading_source(AcquisitionOptions &o, SourceChoice,
                                              std::function<void(std::string)>) {
    return std::make_unique<LibrarySource>(o);
}

} // namespace qm384::cli
