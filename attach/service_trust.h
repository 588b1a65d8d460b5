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

// Who a user is: a uid in decimal (POSIX), a SID such as "S-1-5-21-...-1001" (Windows).
using UserId = std::string;

struct ListeningSocket {
    std::uint16_t port = 0;
    UserId user;
    // What ties it to the one process that holds it: its inode (Linux), its pid (Windows).
    std::uint64_t holder = 0;
};

struct ServiceFacts {
    UserId owner;           // of the runtime file
    std::uint16_t port = 0; // of its URL
    bool process = false;   // the pid is there
    UserId process_user;
    std::string program;                    // the file name of the pid's program
    std::vector<ListeningSocket> listening; // the machine's listening TCP sockets
    // The holders that are the pid's (the inodes among its descriptors; Windows: the pid
    // itself); nothing when they may not be looked at.
    std::optional<std::vector<std::uint64_t>> holds;
};

bool believed(const ServiceFacts &facts);

// The port of "http://HOST:PORT/" or "https://[::1]:PORT/"; nothing for another text.
std::optional<std::uint16_t> url_port(const std::string &url);

} // namespace qm384::attach
