// The four exports: open and close compose the serial link; the reads compose the protocol's
// bytes with one exchange, and check every argument before anything goes to the port. Each runs
// whole under the library's one lock.
#include "driver/exchange.h"
#include "driver/platform.h"
#include "driver/serial_link.h"
#include "ports/device_name.h"
#include "qm384.h"

namespace {

constexpr qm384::DWORD baud_rate = 115200;

// Writes the code through error and gives the read's result that goes with it.
int store_error(std::uint8_t *error, std::uint8_t code) {
    *error = code;
    return code == QM384_NO_ERROR ? 1 : 0;
}

using qm384::platform::OneCallAtATime;

} // namespace

extern "C" QM384_API int QM384_CALL QM384_Open(uint8_t port, uint32_t timeout_ms) {
    const OneCallAtATime one_call;
    char buffer[qm384::ports::device_name_size];
    const char *name = qm384::ports::device_name("", port, buffer, sizeof buffer);
    if (name == nullptr || !qm384::com_open(name, baud_rate))
        return 0;
    // A port that refuses the caller's time-outs is not left held.
    if (!qm384::com_set_read_timeout(timeout_ms) || !qm384::com_set_write_timeout(timeout_ms)) {
        qm384::com_release();
        return 0;
    }
    return 1;
}

extern "C" QM384_API int QM384_CALL QM384_Close(void) {
    const OneCallAtATime one_call;
    return qm384::com_close();
}

extern "C" QM384_API int QM384_CALL QM384_Read_Channel(uint8_t channel, int16_t *value,
                                                       uint8_t *error) {
    const OneCallAtATime one_call;
    using namespace qm384::protocol;
    if (error == nullptr)
        return 0;
    std::uint8_t request[request_size];
    if (value == nullptr || !channel_request(channel, request))
        return store_error(error, QM384_PARAMETERS_VALUE_ERROR);
    std::uint8_t reply[single_reply_size];
    const std::uint8_t code = qm384::exchange(request, reply, sizeof reply);
    if (code == QM384_NO_ERROR)
        *value = value_at(reply, 0);
    return store_error(error, code);
}

extern "C" QM384_API int QM384_CALL QM384_Read_All_Channel(int16_t *values, uint8_t *error) {
    const OneCallAtATime one_call;
    using namespace qm384::protocol;
    if (error == nullptr)
        return 0;
    if (values == nullptr)
        return store_error(error, QM384_PARAMETERS_VALUE_ERROR);
    std::uint8_t request[request_size];
    all_channels_request(request);
    std::uint8_t reply[all_reply_size];
    const std::uint8_t code = qm384::exchange(request, reply, sizeof reply);
    if (code == QM384_NO_ERROR) {
        for (std::size_t k = 0; k < channel_count; ++k)
            values[k] = value_at(reply, k);
    }
    return store_error(error, code);
}
