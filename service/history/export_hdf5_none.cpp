#include "service/history/export.h"

namespace qm384::service::history {

bool hdf5_built() {
    return false;
}

std::string export_hdf5(const Reader &, const std::vector<std::string> &, TimeRange,
                        const std::string &, const ExportProgress &) {
    return "this build of qm384 has no HDF5 (the Windows builds have none): export to csv or "
           "jsonl, or use a Linux build";
}

} // namespace qm384::service::history
