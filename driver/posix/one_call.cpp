// The exports' one lock on POSIX: a mutex that is ready before the library's first call.
#include "driver/platform.h"

#include <cerrno>
#include <pthread.h>

namespace qm384::platform {
namespace {

pthread_mutex_t calls = PTHREAD_MUTEX_INITIALIZER;

} // namespace

// POSIX lets a function that succeeds change errno all the same; the unlock
// comes after the call's own failure has set it.
OneCallAtATime::OneCallAtATime() {
    const int kept = errno;
    pthread_mutex_lock(&calls);
    errno = kept;
}

OneCallAtATime::~OneCallAtATime() {
    const int kept = errno;
    pthread_mutex_unlock(&calls);
    errno = kept;
}

} // namespace qm384::platform
