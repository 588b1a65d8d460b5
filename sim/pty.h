// The pseudo-terminal that plays the converter's serial port for one client.
#pragma once

#include <string>
#include <termios.h>

namespace qm384::sim {

// The master is where the converter sits; the slave is the port a host opens.
// The simulator holds only the master: a host that looks for other holders
// of its port finds none, and once the last host has closed the slave the
// master shows a hang-up.
class Pty {
  public:
    Pty() = default;
    Pty(const Pty &) = delete;
    Pty &operator=(const Pty &) = delete;
    ~Pty();

    // Opens a master, non-blocking, and gives its slave the line settings
    // line, or when null raw 115200 8N1 with CLOCAL and CREAD, so that a host
    // that sets nothing still works.
    bool open(const termios *line, std::string &error);

    int master() const { return master_; }
    const std::string &path() const { return path_; }

    // The slave's settings as the last host left them.
    bool line(termios &t) const;
    bool set_line(const termios &t);
    // A host has had the slave open and none has it now.
    bool left() const;
    // A host has the slave open now, also one that never closed it. Opens
    // and closes the slave itself to find out, so only for a terminal that
    // is not served.
    bool held() const;

    // Closes the master: a host that has the slave open sees a hang-up.
    void hang_up();

  private:
    int master_ = -1;
    std::string path_;
};

} // namespace qm384::sim
