// The capture of a raise: alarm-<name>-<UTC %Y%m%dT%H%M%SZ>.csv in the record folder, a comment
// line naming the alarm, the time and the value, then the recording's columns for the
// converter, from `before` the raise to `after` it, out of the converter's ring.
#pragma once

#include "config/alarm.h"
#include "service/alarms/event.h"
#include "service/converter.h"
#include "service/record/record_folder.h"

#include <string>

namespace qm384::service::alarms {

// "" or why not; a file that could not be written whole is removed.
std::string write_capture(const record::RecordFolder &folder, const Converter &converter,
                          const config::Alarm &alarm, const Event &raised);

} // namespace qm384::service::alarms
