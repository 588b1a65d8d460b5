// The converters a command reads, chosen once from the command line and the configuration
// file: a converter by name or by the same device, every port of the file checked, the names
// checked and given by default, the named channels and the timing taken from the file.
// A choice that cannot stand throws Error with the message for the user.
//
// The same port: the same number, the same path text, or (Linux) the same device as the
// ports component tells devices apart, so /dev/serial/by-id/... matches the /dev/ttyUSB0 it
// leads to and a COM number matches the device it resolves to.
#pragma once

#include "acquisition/acquisition.h"
#include "config/config.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qm384::config {

struct ChosenConverter {
    std::string name;   // "bench-a"
    std::string port;   // as the user gave it: "3", "COM3", a path
    std::string device; // what it names: "/dev/ttyUSB0", "COM3"
    std::string stable; // /dev/serial/by-id/... or "" (Windows: "COM3")
    acquisition::PortArgument argument;
    std::vector<acquisition::NamedChannel> named;
    Nanoseconds interval{std::chrono::milliseconds(100)};
    std::uint32_t timeout_ms = 1000;
};

// One converter: -p PORT, with a file also a converter's name. The file's converter, when
// there is a file.
struct OneChoice {
    ChosenConverter converter;
    std::optional<Converter> entry;
};
OneChoice choose_converter(const std::string &port_text, const Config *file);

// Several: -p PORT (repeatable) with --name PORT=NAME, or the file's converters (all of them,
// or those -p names by name or port, in the order of -p).
struct ManyChoice {
    std::vector<std::string> ports;
    std::vector<std::string> names; // PORT=NAME, only without a file
    // From the command line; they win over the file's [serve] and its converters' own.
    std::optional<Nanoseconds> interval;
    std::optional<std::uint32_t> timeout_ms;
};
std::vector<ChosenConverter> choose_converters(const ManyChoice &choice, const Config *file);

// Whether two port arguments reach the same device.
bool same_port(const acquisition::PortArgument &a, const acquisition::PortArgument &b);

// The converter's name when nobody names it: com<N>, or the tty name of a path's device.
std::string default_converter_name(const acquisition::PortArgument &port);

} // namespace qm384::config
