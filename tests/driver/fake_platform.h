// A recording fake of the platform layer: every call is logged with its
// arguments, any call can be made to fail, and reads are served from a script.
#pragma once

#include "comm_types.h"

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace fake {

struct Platform {
    std::vector<std::string> calls;
    // The port's own settings, as GetCommState and GetCommTimeouts report them.
    qm384::DCB port_dcb{};
    qm384::COMMTIMEOUTS port_timeouts{};
    // Each ReadFile takes the next chunk (what arrived within its time-out).
    std::deque<std::vector<std::uint8_t>> replies;
    std::string failing_call;
    int failing_occurrence = 1;
    int failing_errno = 0;
};

// Resets the fake to a port with distinctive settings of its own.
Platform &reset();
Platform &platform();

// Makes the n-th call of that name fail with errno (and on Windows the last
// error) set to error.
void fail(const std::string &call, int occurrence = 1, int error = 13);

// How the log shows a DCB: the fields the serial link may change and some it must keep.
std::string describe(const qm384::DCB &dcb);
std::string describe(const qm384::COMMTIMEOUTS &t);

} // namespace fake
