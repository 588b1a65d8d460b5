// What Windows says about a serial device that was unplugged while a handle
// to it was open. Drivers differ: usbser and other framework-based drivers
// refuse requests on a removed device with ERROR_BAD_COMMAND, some vendors'
// drivers say ERROR_GEN_FAILURE or ERROR_ACCESS_DENIED (a removal pending),
// others the removal codes themselves. ERROR_OPERATION_ABORTED is left out:
// a present port gives it after a line error when fAbortOnError is set, and
// that port still wants its settings back.
#include "driver/platform.h"

namespace qm384::platform {

bool device_gone(HANDLE) {
    switch (::GetLastError()) {
    case ERROR_BAD_COMMAND:
    case ERROR_GEN_FAILURE:
    case ERROR_ACCESS_DENIED:
    case ERROR_DEVICE_REMOVED:
    case ERROR_DEVICE_NOT_CONNECTED:
    case ERROR_DEV_NOT_EXIST:
        return true;
    default:
        return false;
    }
}

} // namespace qm384::platform
