// Whether the process a runtime file names is the qm384 serve that wrote it. A live pid is not
// enough: after a kill -9 or an OOM kill the pid goes to another program, and the port in the
// URL to whoever listens on it next, who would then get the token. The file is believed when
// its pid is a qm384 of the file's owner that listens on the URL's port itself; otherwise it
// is stale.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qm384::attach {

struct ListeningSocket {
    std::uint16_t port = 0;
    std::uint32_t uid = 0;
    std::uint64_t inode = 0;
};

struct ServiceFacts {
    std::uint32_t owner = 0; // of the runtime file
    std::uint16_t port = 0;  // of its URL
    bool process = false;    // the pid is there
    std::uint32_t process_uid = 0;
    std::string program;                               // the name of the pid's program
    std::vector<ListeningSocket> listening;            // the machine's listening TCP sockets
    std::optional<std::vector<std::uint64_t>> sockets; // the pid's, when they may be looked at
};

bool believed(const ServiceFacts &facts);

// The port of "http://HOST:PORT/" or "https://[::1]:PORT/"; nothing for another text.
std::optional<std::uint16_t> url_port(const std::string &url);

} // namespace qm384::attach
