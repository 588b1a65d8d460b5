// One exchange on the held port: the request out, the reply in, its check byte checked.
#pragma once

#include "driver/protocol.h"

namespace qm384 {

// The error code the exchange ends with: QM384_TX_ERROR when the request was not written
// whole (or no port is held; nothing is read then), QM384_RX_ERROR when the reply did not
// arrive whole, QM384_CONTROL_SUM_ERROR when its check byte is wrong, else QM384_NO_ERROR.
std::uint8_t exchange(const std::uint8_t (&request)[protocol::request_size], std::uint8_t *reply,
                      std::size_t reply_size);

} // namespace qm384
