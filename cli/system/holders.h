// Who holds a device: processes with it open, from /proc/<pid>/fd (only the
// processes this user may look into; others stay unseen).
#pragma once

#include <string>
#include <vector>

namespace qm384::cli {

struct Holder {
    long pid = 0;
    std::string name;
};

// Processes other than this one whose open files include `device` (a path as
// the system names it), looked up under root + "/proc".
std::vector<Holder> device_holders(const std::string &device, const std::string &root);

// "1234 (minicom), 99 (screen)"
std::string holders_text(const std::vector<Holder> &holders);

} // namespace qm384::cli
