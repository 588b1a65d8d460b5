// A pseudo-terminal whose slave plays the converter's serial port.
#pragma once

#include <string>

namespace bench {

class PtyPair {
  public:
    // Opens master and slave, the slave raw at 115200; throws on failure.
    PtyPair();
    ~PtyPair();
    PtyPair(const PtyPair &) = delete;
    PtyPair &operator=(const PtyPair &) = delete;

    int master() const { return master_; }
    const std::string &path() const { return path_; }

  private:
    int master_ = -1;
    // Held open so that the line never hangs up between two contenders' opens.
    int slave_ = -1;
    std::string path_;
};

} // namespace bench
