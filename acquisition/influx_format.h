// Samples in InfluxDB's line protocol, as Telegraf's execd input and `influx write` read them:
//   qm384,converter=bench-a,port=COM3 ch1=2386i,...,supply=11.930 1766224200123000000
// measurement qm384; integer fields ch1..ch8 (the reported channels, mV), float fields for the
// named channels, the timestamp in nanoseconds (UTC, when the request went out). A failed
// reading is a point of its own with only a string field error="rx-error" (or "device-gone").
#pragma once

#include "acquisition/acquisition.h"

#include <string>
#include <string_view>

namespace qm384::acquisition {

// ",converter=NAME,port=PORT", escaped as tag values are (commas, spaces and equals signs).
std::string influx_tags(std::string_view converter, std::string_view port);

// Appends one line (with its newline); allocates nothing once out has room.
void append_influx_line(std::string &out, const Sample &sample, const AcquisitionOptions &options,
                        std::string_view tags);

} // namespace qm384::acquisition
