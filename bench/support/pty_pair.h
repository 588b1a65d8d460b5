// A pseudo-terminal whose slave plays the converter's serial port.
#pragma once

#include <string>

namespace bench {

class PtyPair {
  public:
    // The slave is held by this process, for clients in it, or left to a
    // client in another process, which would take this process for another
    // holder of its port and refuse it.
    enum class Slave { held, left };

    // Opens the master (and the slave when held), the line raw at 115200;
    // throws on failure.
    explicit PtyPair(Slave slave = Slave::held);
    ~PtyPair();
    PtyPair(const PtyPair &) = delete;
    PtyPair &operator=(const PtyPair &) = delete;

    int master() const { return master_; }
    const std::string &path() const { return path_; }

  private:
    int master_ = -1;
    // When held, the line never hangs up between two opens in this process.
    int slave_ = -1;
    std::string path_;
};

} // namespace bench
