// A worker process: qm384-worker, from the folder of this program, its stdin and stdout pipes
// held here, its stderr the service's. One file per platform makes it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qm384::service::workers {

// The worker's program, beside the service's own ("qm384-worker", ".exe" on Windows).
extern const char *const worker_program_name;

class WorkerProcess {
  public:
    // Starts this program with `args` (after the program's name); nothing, with `error` set to
    // why, when it cannot be started.
    static std::unique_ptr<WorkerProcess> start(const std::vector<std::string> &args,
                                                std::string &error);
    virtual ~WorkerProcess() = default;

    virtual std::int64_t pid() const = 0;
    // The next line of its stdout, without the newline; false at the end (the worker ended).
    // From one thread.
    bool read_line(std::string &line);
    // Closes its stdin: the worker ends at that end of file. On any thread, more than once.
    virtual void close_input() = 0;
    // Ends it at once, while it has not been waited for. On any thread.
    virtual void kill() = 0;
    // Waits for it to end (after read_line() said so); "" for a clean exit, else how it ended.
    virtual std::string wait() = 0;

  protected:
    // Some bytes of its stdout into `into`, waiting for them; 0 at the end.
    virtual std::size_t read_some(char *into, std::size_t size) = 0;

  private:
    std::string buffer_; // what came after the last whole line
};

} // namespace qm384::service::workers
