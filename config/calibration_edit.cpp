#include "config/calibration_edit.h"

#include "config/file_replace.h"
#include "config/sha256.h"

#include <cstdio>
#include <vector>

namespace qm384::config {
namespace {

// Ten significant digits keep the line readable: 400.0 prints as 400 and 0.1 as 0.1. A value that
// needs more digits reads back different, and same_but_calibration then refuses the edit.
std::string number_text(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.10g", value);
    return text;
}

// The lines with their endings, so that joining them gives the text back byte for byte.
std::vector<std::string> split_lines(const std::string &text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        // "a\r\nb" gives "a\r\n" and "b": a last line without a newline is kept as it is, and
        // empty text gives no lines.
        const std::size_t next = end == std::string::npos ? text.size() : end + 1;
        lines.push_back(text.substr(start, next - start));
        start = next;
    }
    return lines;
}

std::string line_ending(const std::string &line) {
    if (line.size() >= 2 && line.compare(line.size() - 2, 2, "\r\n") == 0)
        return "\r\n";
    return line.empty() || line.back() != '\n' ? "" : "\n";
}

bool same_channel(const Channel &a, const Channel &b) {
    return a.number == b.number && a.name == b.name && a.unit == b.unit && a.gain == b.gain &&
           a.offset == b.offset && a.decimals == b.decimals;
}

// Whether after is before with the one channel's calibration set and nothing else changed.
bool same_but_calibration(const Config &before, const Config &after, const Converter &converter,
                          const Channel &channel, const Calibration &calibration) {
    if (before.converters.size() != after.converters.size())
        return false;
    for (std::size_t i = 0; i < before.converters.size(); ++i) {
        // Pairing by index works because parse_config keeps the converters in file order and sorts
        // the channels by number.
        const Converter &b = before.converters[i], &a = after.converters[i];
        if (a.name != b.name || a.port != b.port || a.channels.size() != b.channels.size())
            return false;
        for (std::size_t k = 0; k < b.channels.size(); ++k) {
            const Channel &was = b.channels[k], &is = a.channels[k];
            // A channel other than the target must keep its name, unit, gain, offset and decimals.
            if (b.name != converter.name || was.number != channel.number) {
                if (!same_channel(was, is))
                    return false;
                continue;
            }
            // Gain and offset are left out for the target, since they follow from the new
            // calibration. The points are compared exactly, as parsed back from the text.
            if (!is.calibration || is.calibration->raw != calibration.raw ||
                is.calibration->value != calibration.value || is.name != was.name ||
                is.unit != was.unit || is.decimals != was.decimals)
                return false;
        }
    }
    return true;
}

} // namespace

std::string calibration_line(const Calibration &c) {
    return "calibration = { raw = [" + number_text(c.raw[0]) + ", " + number_text(c.raw[1]) +
           "], value = [" + number_text(c.value[0]) + ", " + number_text(c.value[1]) + "] }";
}

std::string with_calibration(const Config &config, const std::string &converter_name,
                             std::uint8_t number, const Calibration &calibration) {
    const Converter *converter = find_converter(config, converter_name);
    const Channel *found = converter != nullptr ? find_channel(*converter, number) : nullptr;
    if (found == nullptr)
        throw Error(config.path + ": converter \"" + converter_name +
                    "\" has no [converter.channels." + std::to_string(number) +
                    "]; add it with a name first");
    const Channel &channel = *found;
    std::vector<std::string> lines = split_lines(config.text);
    const std::string where = config.path + ":";
    // scale_at is set when the channel has a scale or a calibration; either one is replaced by the
    // new line.
    if (channel.scale_at) {
        // The key must open its line and its value end on the line where it ends: then the
        // lines from the key to the value's end are the channel's scale and nothing else.
        const Span &s = *channel.scale_at;
        // Positions count from 1 and the vector from 0, hence the - 1 here and below.
        std::string &first = lines.at(s.begin.line - 1);
        const std::string indent = first.substr(0, s.begin.column - 1);
        if (indent.find_first_not_of(" \t") != std::string::npos)
            throw Error(where + std::to_string(s.begin.line) + ":" +
                        std::to_string(s.begin.column) +
                        ": the channel's scale shares its line with other keys; give it a line "
                        "of its own to let calibrate replace it");
        const std::string &last = lines.at(s.end.line - 1);
        const std::string ending = line_ending(last);
        // What follows the value on its last line, such as a trailing comment, is carried over. It
        // is copied before first is overwritten, because first and last are the same line when the
        // value fits on one.
        const std::string rest =
            last.substr(s.end.column - 1, last.size() - ending.size() - (s.end.column - 1));
        first = indent + calibration_line(calibration) + rest + ending;
        lines.erase(lines.begin() + s.begin.line, lines.begin() + s.end.line);
    } else {
        const std::string &header = lines.at(channel.table.line - 1);
        // A channel written as an inline table or with dotted keys does not start its line with
        // "[", and a line put below it would not belong to the channel.
        if (header.find_first_not_of(" \t") == std::string::npos ||
            header[header.find_first_not_of(" \t")] != '[')
            throw Error(where + std::to_string(channel.table.line) + ":" +
                        std::to_string(channel.table.column) + ": channel " +
                        std::to_string(channel.number) +
                        " is not a [converter.channels.N] table of its own; give it one to let "
                        "calibrate add its calibration");
        // The new line takes the header's ending, so a file with \r\n keeps it throughout. A
        // header without an ending gets one first, or the two lines would run together.
        const std::string ending = line_ending(header).empty() ? "\n" : line_ending(header);
        if (line_ending(header).empty())
            lines[channel.table.line - 1] += ending;
        // The header has index line - 1, so inserting at index line puts the calibration directly
        // below it.
        lines.insert(lines.begin() + channel.table.line, calibration_line(calibration) + ending);
    }
    std::string text;
    for (const std::string &line : lines)
        text += line;
    // The edit must say what was meant: the same file with this channel's calibration alone
    // changed (a scale spread over dotted keys, say, would leave a part of it behind).
    const std::string layout = where + std::to_string(channel.table.line) + ":" +
                               std::to_string(channel.table.column) +
                               ": the channel's lines are laid out so that one line cannot be "
                               "swapped; write scale or calibration as one line of its own";
    Config edited;
    try {
        edited = parse_config(text, config.path);
    } catch (const Error &) {
        // The text given to this function had parsed before, so an error here comes from the edit;
        // the layout message tells the user more than the parser's would.
        throw Error(layout);
    }
    if (!same_but_calibration(config, edited, *converter, channel, calibration))
        throw Error(layout);
    return text;
}

void write_calibrated(const std::string &path, const std::string &expected_sha256,
                      const std::string &text) {
    replace_file(path, [&](const std::string &now) {
        if (sha256_hex(now) != expected_sha256)
            throw Error(path +
                        ": the file changed since it was read; nothing written (run it again)");
        return text;
    });
}

} // namespace qm384::config
