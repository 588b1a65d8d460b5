// Under Wine a Windows test can start a Unix program. Wine gives no process to wait on, and
// hands a pipe to a Unix child as nothing at all, but it passes a socket on as a real
// descriptor: one loopback socket is the program's standard input and its standard output, and
// the end of its output says that it has gone.
#pragma once

#include <string>
#include <vector>

namespace support {

// Starts the program (its path first) and gives this side of its socket; throws when it cannot.
int start_unix_program(const std::vector<std::string> &args);
// The next line the program writes; throws when none comes.
std::string read_line(int program);
// Ends the program's input and waits until it has gone.
void end_unix_program(int program);

} // namespace support
