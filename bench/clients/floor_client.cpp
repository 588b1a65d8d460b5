// The floor: the least a program can do for one exchange on a raw line.
#include "bench/clients/client.h"
#include "bench/support/frames.h"

#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace bench {
namespace {

constexpr int timeout_ms = 1000;

class FloorClient : public Client {
  public:
    ~FloorClient() override {
        if (fd_ >= 0)
            close(fd_);
    }

    bool open(const char *path) override {
        // Non-blocking, so that read never hangs and poll alone decides how long to wait. O_NOCTTY
        // keeps the line from becoming the controlling terminal.
        fd_ = ::open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        termios t;
        if (fd_ < 0 || tcgetattr(fd_, &t) != 0) {
            std::perror(path);
            return false;
        }
        cfmakeraw(&t);
        cfsetspeed(&t, B115200);
        return tcsetattr(fd_, TCSANOW, &t) == 0;
    }

    bool exchange() override {
        std::uint8_t reply[all_reply_size];
        // A short write counts as a failure; the rest is not sent later.
        if (write(fd_, all_request, sizeof all_request) != sizeof all_request)
            return false;
        std::size_t got = 0;
        // A serial line may deliver the reply in pieces, so reading goes on until the buffer is
        // full. The timeout applies to each wait, so a slow reply may take longer than 1000 ms in
        // total.
        while (got < sizeof reply) {
            pollfd p = {fd_, POLLIN, 0};
            if (poll(&p, 1, timeout_ms) <= 0)
                return false;
            const ssize_t r = read(fd_, reply + got, sizeof reply - got);
            if (r <= 0)
                return false;
            got += static_cast<std::size_t>(r);
        }
        return check_byte_matches(reply, sizeof reply);
    }

  private:
    int fd_ = -1;
};

// Initialising this constant registers the client before main looks it up by name.
const bool registered =
    register_client("floor", [] { return std::unique_ptr<Client>(new FloorClient); });

} // namespace
} // namespace bench
