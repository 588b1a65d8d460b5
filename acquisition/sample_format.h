// Samples as text: CSV rows in the order time, elapsed_s, uncertainty_ms, ch1..ch8 (the
// reported ones), error; JSON lines with the same fields less uncertainty_ms. time is UTC ISO 8601
// with milliseconds; values are the device's mV; error names the library's code
// ("rx-error", ...) or "device-gone", and is empty (null) for a good reading.
// Named channels (AcquisitionOptions::named) follow the raw ones, before error: in CSV a
// column "name [unit]" (what spreadsheets and pandas take as it is), in JSON a field "name";
// their values in the unit, with the channel's decimals.
#pragma once

#include "acquisition/acquisition.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qm384::acquisition {

// "2026-12-20T09:50:00.123Z"
std::string utc_text(std::chrono::system_clock::time_point time);
void append_utc(std::string &out, std::chrono::system_clock::time_point time);
// The time of such a text; nothing for another text.
std::optional<std::chrono::system_clock::time_point> parse_utc(const std::string &text);

// Half the reading's round trip, in ms, with three decimals: how far the converter's moment may
// lie from the sample's time.
void append_uncertainty(std::string &out, const Sample &sample);

// "rx-error" for QM384_RX_ERROR, and so on.
const char *error_name(std::uint8_t code);
// The library's code of such a name; nothing for another name.
std::optional<std::uint8_t> error_code_named(std::string_view name);

// The error column of a sample: "" when ok.
const char *sample_error_name(const Sample &sample);

// Appends text as a JSON string, quotes included; allocates nothing once out has room.
void append_json_string(std::string &out, std::string_view text);

// "supply [V]", or "supply" when the channel has no unit.
std::string named_column(const NamedChannel &named);

std::string csv_header(const AcquisitionOptions &options);
// Append one row (with its newline) to out, allocating nothing once out has room.
void append_csv_row(std::string &out, const Sample &sample, const AcquisitionOptions &options);
void append_json_line(std::string &out, const Sample &sample, const AcquisitionOptions &options);
// The line of `qm384 read --json`: the JSON line with the named channels' units,
// ..., "error":null, "units":{"supply":"V"}}
std::string read_json_line(const Sample &sample, const AcquisitionOptions &options);

} // namespace qm384::acquisition
