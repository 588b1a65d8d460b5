// The pseudo-terminal that plays the converter's serial port.
#ifndef QM384_SIM_PTY_H
#define QM384_SIM_PTY_H

#include <string>

namespace qm384::sim {

// The master is where the converter sits; the slave is the port a host opens.
// The simulator keeps a descriptor of its own on the slave for its whole life,
// so the terminal and its settings persist between the host's opens and closes
// and the master never reads end of file.
class Pty {
  public:
    Pty() = default;
    Pty(const Pty &) = delete;
    Pty &operator=(const Pty &) = delete;
    ~Pty();

    // Opens the pair: master non-blocking, slave raw at 115200 8N1 with
    // CLOCAL and CREAD, so that a host that sets nothing still works.
    bool open(std::string &error);

    int master() const { return master_; }
    const std::string &path() const { return path_; }

    // Closes the master and the simulator's own slave descriptor: the host sees a hang-up.
    void hang_up();

  private:
    int master_ = -1;
    int slave_ = -1;
    std::string path_;
};

} // namespace qm384::sim

#endif
