// The configuration file (TOML): [serve], [[converter]] with its named channels, [mqtt],
// [[alarm]].
// load_config checks the whole file before anything uses it: an unknown key, a wrong type, a
// bad name, duration or scale is refused with "FILE:LINE:COLUMN: message".
#pragma once

#include "acquisition/named_channel.h"
#include "config/alarm.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace qm384::config {

using Nanoseconds = std::chrono::nanoseconds;

// Where a key or value stands in the file: 1-based, as editors count.
struct Position {
    std::uint32_t line = 0;
    std::uint32_t column = 0;
};

// From a key to the end of its value (end: the column just after it).
struct Span {
    Position begin;
    Position end;
};

struct Calibration {
    std::array<double, 2> raw{};
    std::array<double, 2> value{};
};

struct Channel {
    std::uint8_t number = 0; // 1 to 8
    std::string name;
    std::string unit;
    // value = gain * raw + offset; from scale, or the line through the calibration points.
    double gain = 1.0;
    double offset = 0.0;
    std::optional<Calibration> calibration;
    int decimals = acquisition::default_decimals;
    std::string label;            // a display name (the page, Home Assistant); free text
    Position table;               // the [converter.channels.N] header
    std::optional<Span> scale_at; // the scale or calibration key and its value, when given
};

struct Converter {
    std::string name;
    std::string port; // as written: a number, "COM3" or a device path
    std::optional<Nanoseconds> interval;
    std::vector<Channel> channels; // by channel number
    Position table;
};

// How long the history keeps each tier; nothing: for ever.
struct Keep {
    using Seconds = std::chrono::seconds;
    std::optional<Seconds> raw = Seconds(7 * 86400);
    std::optional<Seconds> second = Seconds(30 * 86400);
    std::optional<Seconds> minute = Seconds(2 * 365 * 86400);
    std::optional<Seconds> hour;
};

// A keep time: a number with s, m, h, d, w or y (365 days), or "forever"; the message
// says why not, or is empty.
std::string parse_keep(const std::string &text, std::optional<std::chrono::seconds> &out);

struct Serve {
    std::string listen = "127.0.0.1:8384";
    Nanoseconds interval = std::chrono::milliseconds(100);
    Nanoseconds timeout = std::chrono::seconds(1);
    std::string record_dir; // absolute, or empty: not given
    std::string token_file;
    std::string tls_cert, tls_key;          // both or neither: HTTPS
    std::string node;                       // empty: the host's name
    std::string history = "history.sqlite"; // as written: relative to the record folder; "": off
    Keep keep;
};

struct Mqtt {
    std::string url;
    std::string username;
    std::string password_file;
    std::string ca_file; // empty: the system's
    std::string topic_prefix = "qm384";
    Nanoseconds interval = std::chrono::seconds(1);
    std::string discovery_prefix = "homeassistant"; // empty: no discovery
};

struct Config {
    std::string path;
    std::string sha256; // of the file's bytes, lower-case hex
    std::string text;   // the file as read
    Serve serve;
    std::vector<Converter> converters;
    std::optional<Mqtt> mqtt;
    std::vector<Alarm> alarms; // in file order
};

// The message says where: "FILE:LINE:COLUMN: what is wrong" (or "FILE: ..." when no place).
class Error : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

Config load_config(const std::string &path);
// The same checks on text that stands for the file at path (relative paths from its folder).
Config parse_config(const std::string &text, const std::string &path);

const Converter *find_converter(const Config &config, const std::string &name);
const Channel *find_channel(const Converter &converter, std::uint8_t number);

} // namespace qm384::config
