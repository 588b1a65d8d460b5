// The port argument of every command that talks to a converter: "-p N" (a COM
// number, as the library takes it) or "-p PATH" outside Windows (a device such
// as /dev/serial/by-id/..., reached through QM384_COM0 and port 0).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace qm384::acquisition {

struct PortArgument {
    std::uint8_t number = 0;
    std::string path; // empty when the port was given by number
};

// The port for an argument, or nothing when it names no port (a number outside
// 0..255, an empty text; on Windows anything but N, COMN or \\.\COMN).
std::optional<PortArgument> parse_port(const std::string &text);

// What the CLI parser says about a bad port argument; empty when it is good.
std::string check_port_text(const std::string &text);

// Makes the library's port number reach the port's device (a path through QM384_COM0) and,
// on Linux, pins the number to the device's /dev/serial/by-id link when it is there, so that a
// replugged adapter, which may come back as another ttyUSB, is found again. It sets the
// environment, which no other thread may read meanwhile: call it before any thread starts.
void prepare_port(const PortArgument &port);

// "COM3", or "/dev/ttyUSB0 (COM3)", or the path: how messages name the port.
std::string port_label(const PortArgument &port);

// The device the library opens for this port, as it resolves it (Windows: \\.\COMn).
std::string port_device(const PortArgument &port);

} // namespace qm384::acquisition
