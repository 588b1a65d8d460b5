// A command's output as lines for the journal, whatever pieces the pipe gives it in: "\r\n" or
// "\n" ends a line, and a line longer than longest_output_line is handed on in pieces of that
// length, so a command that writes without newlines holds no more than that.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace qm384::service::alarms {

constexpr std::size_t longest_output_line = 4096;

class OutputLines {
  public:
    explicit OutputLines(std::function<void(const std::string &)> line) : line_(std::move(line)) {}
    void take(const char *data, std::size_t size);
    // The last line, when the output did not end with a newline.
    void end();

  private:
    std::function<void(const std::string &)> line_;
    std::string pending_;
};

} // namespace qm384::service::alarms
