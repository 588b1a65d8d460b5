#include "driver/exchange.h"

#include "driver/serial_link.h"
#include "qm384.h"

namespace qm384 {

std::uint8_t exchange(const std::uint8_t (&request)[protocol::request_size], std::uint8_t *reply,
                      std::size_t reply_size) {
    // The parameter is an array reference, so sizeof gives the whole request, not a pointer's
    // size.
    if (!com_write(request, sizeof request))
        return QM384_TX_ERROR;
    if (!com_read(reply, static_cast<DWORD>(reply_size)))
        return QM384_RX_ERROR;
    return protocol::check_byte_matches(reply, reply_size) ? QM384_NO_ERROR
                                                           : QM384_CONTROL_SUM_ERROR;
}

} // namespace qm384
