// The fastest possible converter: a thread that answers every request on a
// pty master at once and notes when each request came in.
#pragma once

#include <cstdint>
#include <thread>
#include <vector>

namespace bench {

class Responder {
  public:
    // Serves master until stopped; room for expected request times is taken up front.
    Responder(int master, std::size_t expected);
    ~Responder();
    Responder(const Responder &) = delete;
    Responder &operator=(const Responder &) = delete;

    // Ends the thread; after it, request_times() is complete.
    void stop();
    const std::vector<std::int64_t> &request_times() const { return times_; }

  private:
    void serve();

    int master_;
    int stop_pipe_[2] = {-1, -1};
    std::vector<std::int64_t> times_;
    std::thread thread_;
};

} // namespace bench
