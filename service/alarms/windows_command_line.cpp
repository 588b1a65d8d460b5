#include "service/alarms/windows_command_line.h"

namespace qm384::service::alarms {

// As the C runtime splits a command line back into argv: an argument with a space, a tab or a
// quote (or none at all) goes in quotes; backslashes count only before a quote, where each is
// doubled and the quote escaped.
std::string windows_command_line(const std::vector<std::string> &argv) {
    std::string line;
    for (const std::string &arg : argv) {
        if (!line.empty())
            line += ' ';
        if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string::npos) {
            line += arg;
            continue;
        }
        line += '"';
        std::size_t backslashes = 0;
        for (const char c : arg) {
            if (c == '\\') {
                ++backslashes;
                continue;
            }
            line.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
            backslashes = 0;
            line += c;
        }
        line.append(2 * backslashes, '\\');
        line += '"';
    }
    return line;
}

} // namespace qm384::service::alarms
