// A worker process: qm384-worker, from the folder of this program, its stdin and stdout pipes
// held here, its stderr the service's. One file per platform makes it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace qm384::service::workers {

// The worker's program, beside the service's own ("qm384-worker", ".exe" on Windows).
extern const char *const worker_program_name;

class WorkerProcess {
  public:
    // Starts the worker's program with `args` (after the program's name); nothing, with `error`
    // set to why, when it cannot be started.
    static std::unique_ptr<WorkerProcess> start(const std::vector<std::string> &args,
                                                std::string &error);
    // Keeps the worker program's image at hand for every later start, before an upgrade can
    // replace the file (where the platform needs it).
    static void hold_program();
    // In the worker: takes the program's own name for ps and the port's holder listings (a
    // start through the held image would show the descriptor's number).
    static void name_worker();
    virtual ~WorkerProcess() = default;

    // A line is far shorter; a worker that writes more without a newline is broken.
    static constexpr std::size_t longest_line = 64 * 1024;

    virtual std::int64_t pid() const = 0;
    // The next line of its stdout, without the newline; false at the end (the worker ended) or
    // at a line longer than longest_line (too_long() then says so). From one thread.
    bool read_line(std::string &line);
    bool too_long() const { return too_long_; }
    // Writes a few bytes to its stdin; false when they did not go (its stdin is closed, or the
    // worker has ended). A worker reads its stdin at all times, so they find room. On any thread.
    virtual bool write_input(std::string_view text) = 0;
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
    std::string buffer_;       // what came after the last whole line
    std::size_t searched_ = 0; // of buffer_, known to hold no newline
    bool too_long_ = false;
};

} // namespace qm384::service::workers
