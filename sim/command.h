// The command that --com runs beside the simulator.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace qm384::sim {

// Starts argv with QM384_COM<port> set to device. -1 and a message when it cannot start.
pid_t start_command(const std::vector<std::string> &argv, int port, const std::string &device,
                    std::string &error);

// Reaps the command if it has ended and gives its exit status (128+signal when a
// signal ended it); -1 while it runs.
int reap_command(pid_t pid);

} // namespace qm384::sim
