// A channel's calibration written into the configuration file as a text edit: the channel's
// scale or calibration line is replaced (or a calibration line added below its table's
// header), and every other line, comment and blank stays as it was.
#pragma once

#include "config/config.h"

#include <cstdint>
#include <string>

namespace qm384::config {

// "calibration = { raw = [400, 2000], value = [0, 4] }"
std::string calibration_line(const Calibration &calibration);

// The file's text with the new calibration of the converter's channel `number`; throws Error
// when the channel's lines are not laid out so that one line can be swapped (the scale shares
// its line with other keys, or is spread over dotted keys): the edited text is parsed again and
// must differ from the file in that calibration alone.
std::string with_calibration(const Config &config, const std::string &converter,
                             std::uint8_t number, const Calibration &calibration);

// Replaces the file by text (see replace_file) when it still holds the bytes whose SHA-256 is
// expected_sha256; throws Error when it changed meanwhile or cannot be written.
void write_calibrated(const std::string &path, const std::string &expected_sha256,
                      const std::string &text);

} // namespace qm384::config
