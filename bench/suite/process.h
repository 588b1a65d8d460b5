// A program the suite starts: a contender, the simulator, the demo, X.
#pragma once

#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace bench {

struct Launch {
    std::vector<std::string> argv;
    std::vector<std::pair<std::string, std::string>> env; // added to the suite's own
    bool pipe_stdin = false;                              // else /dev/null
    bool pipe_stdout = false;                             // else /dev/null
    std::string stderr_path;                              // empty: /dev/null
};

class Process {
  public:
    // Throws when the program cannot be started.
    explicit Process(const Launch &launch);
    // Ends the program if it still runs: stdin closed, then SIGTERM, then SIGKILL.
    ~Process();
    Process(const Process &) = delete;
    Process &operator=(const Process &) = delete;

    pid_t pid() const { return pid_; }
    // One line from its standard output without the newline; empty on time-out or end.
    std::string read_line(int timeout_ms);
    void close_stdin();
    // Waits for the end: the exit status, or 128 + signal.
    int wait();
    // Whether it ended within timeout_ms, and its status if so.
    bool wait_for(int timeout_ms, int &status);

  private:
    pid_t pid_ = -1;
    int stdin_ = -1;
    int stdout_ = -1;
    bool ended_ = false;
    int status_ = 0;
};

} // namespace bench
