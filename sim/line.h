// The port that hosts open: a stable symbolic link to a pseudo-terminal.
#pragma once

#include "sim/pty.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qm384::sim {

// A USB serial device forgets what a host left on it (the exclusive flag
// above all) at its last close; a pseudo-terminal keeps it for as long as its
// master is open, so a host that ended without giving it back would lock out
// every later one. Once the last host has closed the terminal, the link is
// pointed at a fresh one that carries the line settings over, as a device
// keeps them.
class Line {
  public:
    Line() = default;
    Line(const Line &) = delete;
    Line &operator=(const Line &) = delete;
    ~Line();

    // link: the path that hosts open; empty for one in a fresh directory of its own.
    bool open(const std::string &link, std::string &error);
    const std::string &path() const { return link_; }

    // The master to serve: the current one, or one just replaced that a host
    // opened through the link a moment before it moved.
    int master() const;
    // The served master has shown that its last host has gone.
    bool renew(std::string &error);
    // Closes replaced terminals that no host took up. Returns when to call it
    // again (monotonic ns), or -1 when nothing waits.
    std::int64_t tidy();

    // Closes every terminal: a host that has one open sees a hang-up. The link stays until the end.
    void hang_up();

  private:
    struct Replaced {
        std::unique_ptr<Pty> pty;
        std::int64_t until_ns; // a host that opened it through the link has done so by then
        bool taken;
        termios carried; // what current_ was given from it
    };
    std::unique_ptr<Pty> current_;
    std::vector<Replaced> replaced_;
    std::string link_;
    std::string own_dir_;
};

} // namespace qm384::sim
