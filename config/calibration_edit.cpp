#include "calibration_edit.h"

#include "sha256.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>
#include <vector>

namespace qm384::config {
namespace {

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

std::string read_bytes(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw Error(path + ": cannot read the configuration file");
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

} // namespace

std::string calibration_line(const Calibration &c) {
    return "calibration = { raw = [" + number_text(c.raw[0]) + ", " + number_text(c.raw[1]) +
           "], value = [" + number_text(c.value[0]) + ", " + number_text(c.value[1]) + "] }";
}

std::string with_calibration(const Config &config, const Channel &channel,
                             const Calibration &calibration) {
    std::vector<std::string> lines = split_lines(config.text);
    const std::string where = config.path + ":";
    if (channel.scale_at) {
        // The key must open its line and its value end on the line where it ends: then the
        // lines from the key to the value's end are the channel's scale and nothing else.
        const Span &s = *channel.scale_at;
        std::string &first = lines.at(s.begin.line - 1);
        const std::string indent = first.substr(0, s.begin.column - 1);
        if (indent.find_first_not_of(" \t") != std::string::npos)
            throw Error(where + std::to_string(s.begin.line) + ":" +
                        std::to_string(s.begin.column) +
                        ": the channel's scale shares its line with other keys; give it a line "
                        "of its own to let calibrate replace it");
        const std::string &last = lines.at(s.end.line - 1);
        const std::string ending = line_ending(last);
        const std::string rest =
            last.substr(s.end.column - 1, last.size() - ending.size() - (s.end.column - 1));
        first = indent + calibration_line(calibration) + rest + ending;
        lines.erase(lines.begin() + s.begin.line, lines.begin() + s.end.line);
    } else {
        const std::string &header = lines.at(channel.table.line - 1);
        if (header.find_first_not_of(" \t") == std::string::npos ||
            header[header.find_first_not_of(" \t")] != '[')
            throw Error(where + std::to_string(channel.table.line) + ":" +
                        std::to_string(channel.table.column) + ": channel " +
                        std::to_string(channel.number) +
                        " is not a [converter.channels.N] table of its own; give it one to let "
                        "calibrate add its calibration");
        const std::string ending = line_ending(header).empty() ? "\n" : line_ending(header);
        if (line_ending(header).empty())
            lines[channel.table.line - 1] += ending;
        lines.insert(lines.begin() + channel.table.line, calibration_line(calibration) + ending);
    }
    std::string text;
    for (const std::string &line : lines)
        text += line;
    return text;
}

void replace_file(const std::string &path, const std::string &expected_sha256,
                  const std::string &text) {
    if (sha256_hex(read_bytes(path)) != expected_sha256)
        throw Error(path + ": the file changed since it was read; nothing written (run it again)");
    const std::string temporary = path + ".qm384-new";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << text;
        out.flush();
        if (!out)
            throw Error(temporary + ": cannot write");
    }
    std::error_code e;
    std::filesystem::permissions(temporary, std::filesystem::status(path).permissions(), e);
    std::filesystem::rename(temporary, path, e);
    if (e) {
        std::filesystem::remove(temporary);
        throw Error(path + ": cannot replace it: " + e.message());
    }
}

} // namespace qm384::config
