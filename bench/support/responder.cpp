#include "bench/support/responder.h"

#include "bench/support/clock.h"
#include "bench/support/frames.h"

#include <poll.h>
#include <stdexcept>
#include <unistd.h>

namespace bench {
namespace {

// Loops because write may accept only part of a reply.
void write_all(int fd, const std::uint8_t *bytes, std::size_t n) {
    while (n > 0) {
        const ssize_t put = write(fd, bytes, n);
        if (put <= 0)
            return; // the host is gone: nobody is left to answer
        bytes += put;
        n -= static_cast<std::size_t>(put);
    }
}

} // namespace

Responder::Responder(int master, std::size_t expected) : master_(master) {
    if (pipe(stop_pipe_) != 0)
        throw std::runtime_error("pipe");
    // Reserved before the thread starts, so up to `expected` stamps cause no reallocation between
    // request and reply.
    times_.reserve(expected);
    thread_ = std::thread([this] { serve(); });
}

Responder::~Responder() {
    stop();
    close(stop_pipe_[0]);
    close(stop_pipe_[1]);
}

void Responder::stop() {
    // Makes a second call harmless, such as the destructor's after an explicit stop.
    if (!thread_.joinable())
        return;
    const char x = 0;
    [[maybe_unused]] const ssize_t n = write(stop_pipe_[1], &x, 1);
    thread_.join();
}

void Responder::serve() {
    std::uint8_t request[3];
    std::size_t have = 0;
    for (;;) {
        pollfd p[2] = {{master_, POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}};
        if (poll(p, 2, -1) < 0 || p[1].revents)
            return;
        if (!(p[0].revents & POLLIN))
            return; // the line is gone
        // A request may arrive in pieces, so bytes gather until three are there.
        const ssize_t got = read(master_, request + have, sizeof request - have);
        if (got <= 0)
            continue;
        have += static_cast<std::size_t>(got);
        if (have < sizeof request)
            continue;
        have = 0;
        // Stamped before replying, so the reply's own write is not counted.
        times_.push_back(monotonic_ns());
        if (request[2] == all_request[2])
            write_all(master_, all_reply, sizeof all_reply);
        else
            write_all(master_, single_reply, sizeof single_reply);
    }
}

} // namespace bench
