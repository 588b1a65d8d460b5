// The exports' one lock on Windows: a slim reader/writer lock, taken only
// exclusively. It is ready before the library's first call, needs neither the
// C++ runtime's threads nor any clean-up, and never sets the last error.
#include "driver/platform.h"

namespace qm384::platform {
namespace {

SRWLOCK calls = SRWLOCK_INIT;

} // namespace

OneCallAtATime::OneCallAtATime() {
    AcquireSRWLockExclusive(&calls);
}

OneCallAtATime::~OneCallAtATime() {
    ReleaseSRWLockExclusive(&calls);
}

} // namespace qm384::platform
