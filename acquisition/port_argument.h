// The port argument of every command that talks to a converter: "-p N" (a COM
// number, as the library takes it) or "-p PATH" outside Windows (a device such
// as /dev/serial/by-id/..., reached through QM384_COM0 and port 0).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <system_error>

namespace qm384::cli {

struct PortArgument {
    std::uint8_t number = 0;
    std::string path; // empty when the port was given by number
};

// The port for an argument, or nothing when it names no port (a number outside
// 0..255, an empty text; on Windows anything but N, COMN or \\.\COMN).
std::optional<PortArgument> parse_port(const std::string &text);

// What the CLI parser says about a bad port argument; empty when it is good.
std::string check_port_text(const std::string &text);

// Makes the library's port number reach the port's device.
void bind_port(const PortArgument &port);

// "COM3", or "/dev/ttyUSB0 (COM3)", or the path: how messages name the port.
std::string port_label(const PortArgument &port);

// The device the library opens for this port, as it resolves it (Windows: \\.\COMn).
std::string port_device(const PortArgument &port);

// What the system said when the library's open failed (errno or GetLastError()).
std::error_code last_open_error();

// One line for a failed open: what happened and what to do, naming the device.
std::string open_failure_text(const PortArgument &port, std::error_code error);

// One line for a failed reading (the library's error code), naming the device.
std::string reading_failure_text(const PortArgument &port, std::uint8_t code);

} // namespace qm384::cli
