// Runs the simulated converter for one test and points the test port at it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace support {

// The port number the tests open; the simulator is reached through it.
constexpr std::uint8_t sim_port = 42;

class SimProcess {
  public:
    // Starts qm384-sim with these options and waits until it serves on port.
    explicit SimProcess(const std::vector<std::string> &options = {}, std::uint8_t port = sim_port);
    ~SimProcess();
    SimProcess(const SimProcess &) = delete;
    SimProcess &operator=(const SimProcess &) = delete;

    // The simulator's side of the line as the platform names it.
    const std::string &device() const { return device_path; }
    // Each request the simulator received, as hex bytes ("63 30 39").
    std::vector<std::string> requests() const;
    // Ends the simulator and returns its counts ("good 12", ...).
    std::vector<std::string> stop_and_count();

  private:
    void stop();
    std::string dir;
    std::string device_path;
    long pid = -1;
    int lifeline = -1;
};

// The lines of a text file, or none when it does not exist.
std::vector<std::string> read_lines(const std::string &path);

} // namespace support
