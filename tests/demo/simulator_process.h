// The simulated converter, qm384-sim, running beside the test on a pseudo-terminal of its own.
#pragma once

#include <QProcess>
#include <QStringList>
#include <string>

namespace demo {

class SimulatorProcess {
  public:
    explicit SimulatorProcess(const QStringList &arguments);
    ~SimulatorProcess();

    // The slave device that the simulator printed, or empty when it did not start.
    const std::string &DevicePath() const { return devicePath; }

  private:
    QProcess process;
    std::string devicePath;
};

} // namespace demo
