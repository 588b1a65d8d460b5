#include "bench/suite/modbus_poller.h"

#include "bench/support/clock.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <mutex>
#include <thread>

namespace bench {
namespace {

int connected(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<std::uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (connect(fd, reinterpret_cast<const sockaddr *>(&to), sizeof to) != 0) {
        close(fd);
        return -1;
    }
    timeval bound{2, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
    return fd;
}

// One FC 04 request and its answer; the registers, or none.
bool read_registers(int fd, std::uint16_t transaction, int unit, std::uint16_t address,
                    std::uint16_t count, std::array<std::uint16_t, 16> &out) {
    const std::uint8_t request[12] = {static_cast<std::uint8_t>(transaction >> 8),
                                      static_cast<std::uint8_t>(transaction),
                                      0,
                                      0,
                                      0,
                                      6,
                                      static_cast<std::uint8_t>(unit),
                                      4,
                                      static_cast<std::uint8_t>(address >> 8),
                                      static_cast<std::uint8_t>(address),
                                      0,
                                      static_cast<std::uint8_t>(count)};
    if (write(fd, request, sizeof request) != static_cast<ssize_t>(sizeof request))
        return false;
    const std::size_t whole = 9 + 2u * count;
    std::uint8_t answer[9 + 2 * 16];
    std::size_t got = 0;
    while (got < whole) {
        const ssize_t n = read(fd, answer + got, whole - got);
        if (n <= 0)
            return false;
        got += static_cast<std::size_t>(n);
        if (got >= 8 && (answer[7] & 0x80) != 0)
            return false;
    }
    for (std::size_t k = 0; k < count; ++k)
        out[k] = static_cast<std::uint16_t>(answer[9 + 2 * k] << 8 | answer[10 + 2 * k]);
    return true;
}

} // namespace

Polled poll_modbus(int port, int clients, const std::vector<int> &units, int rate_hz, int seconds) {
    struct Block {
        std::uint16_t address, count;
    };
    constexpr Block blocks[] = {{0, 8}, {100, 16}, {200, 4}};
    Polled all;
    std::mutex mutex;
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c) {
        threads.emplace_back([&, c] {
            Polled mine;
            const int fd = connected(port);
            const std::int64_t period = 1000000000 / rate_hz;
            // Spread over one period, as independent pollers would be.
            const std::int64_t start = monotonic_ns() + period * c / clients;
            std::uint16_t transaction = 0;
            std::array<std::uint16_t, 16> registers{};
            for (std::int64_t k = 0; fd >= 0 && k < std::int64_t{rate_hz} * seconds; ++k) {
                const std::int64_t due = start + k * period;
                const std::int64_t wait = due - monotonic_ns();
                if (wait > 0)
                    std::this_thread::sleep_for(std::chrono::nanoseconds(wait));
                for (const int unit : units) {
                    for (const Block &b : blocks) {
                        const std::int64_t sent = monotonic_ns();
                        if (!read_registers(fd, ++transaction, unit, b.address, b.count,
                                            registers)) {
                            ++mine.failures;
                            continue;
                        }
                        mine.answer_ms.push_back(static_cast<double>(monotonic_ns() - sent) / 1e6);
                        if (b.address == 200)
                            mine.age_ms.push_back(registers[2]);
                    }
                }
            }
            if (fd < 0)
                ++mine.failures;
            else
                close(fd);
            std::lock_guard<std::mutex> lock(mutex);
            all.answer_ms.insert(all.answer_ms.end(), mine.answer_ms.begin(), mine.answer_ms.end());
            all.age_ms.insert(all.age_ms.end(), mine.age_ms.begin(), mine.age_ms.end());
            all.failures += mine.failures;
        });
    }
    for (std::thread &t : threads)
        t.join();
    return all;
}

} // namespace bench
