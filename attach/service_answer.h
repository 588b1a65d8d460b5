// What qm384 serve's answer to a reading request says: a reading (good or failed, as the
// device gave it), or why there is none. The Python package reads the same answers the same
// way (one table of cases for both).
#pragma once

#include "acquisition/acquisition.h"
#include "attach/service_client.h"

#include <system_error>

namespace qm384::attach {

// The errors that say why an answer holds no reading; their messages are the user's.
enum class ServiceError {
    ended = 1,
    no_reading,
    device_gone,
    refused,
    not_served,
    wrong_certificate,
    bad_reply
};

std::error_code service_error(ServiceError e);

// The reading of the answer into s; false with why when it holds none.
bool reading_of(const ServiceReply &reply, acquisition::Sample &s, std::error_code &error);

} // namespace qm384::attach
