#include "bench/suite/http_get.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

namespace bench {

std::string http_get(int port, const std::string &path) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<std::uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string answer;
    if (connect(fd, reinterpret_cast<const sockaddr *>(&to), sizeof to) == 0) {
        const std::string request = "GET " + path +
                                    " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                                    "\r\nConnection: close\r\n\r\n";
        // Without MSG_NOSIGNAL a server that hung up early would raise SIGPIPE, which ends the
        // suite by default.
        if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) ==
            static_cast<ssize_t>(request.size())) {
            char buffer[4096];
            // The request asks for Connection: close, so the end of the stream marks the end of
            // the answer and no length has to be parsed.
            for (ssize_t n; (n = recv(fd, buffer, sizeof buffer, 0)) > 0;)
                answer.append(buffer, static_cast<std::size_t>(n));
        }
    }
    close(fd);
    return answer;
}

std::vector<std::int64_t> numbers_after(const std::string &text, const std::string &key) {
    std::vector<std::int64_t> out;
    for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + 1))
        out.push_back(std::stoll(text.substr(at + key.size())));
    return out;
}

} // namespace bench
