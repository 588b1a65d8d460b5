/*
 * Runs the simulator as a child process and takes the first line it prints as the device path.
 * Destruction asks it to terminate and kills it if it has not finished within five seconds.
 */
#include "simulator_process.h"

#include <csignal>
#include <sys/prctl.h>

namespace demo {

SimulatorProcess::SimulatorProcess(const QStringList &arguments) {
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // A test that crashes takes the simulator with it.
    process.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGTERM); });
    process.start(QStringLiteral(QM384_SIMULATOR), arguments);
    // Output may arrive in pieces, so this waits until a whole line is there; the five seconds
    // apply to each wait.
    while (!process.canReadLine() && process.waitForReadyRead(5000)) {
    }
    if (process.canReadLine())
        devicePath = process.readLine().trimmed().toStdString();
}

SimulatorProcess::~SimulatorProcess() {
    process.terminate();
    if (!process.waitForFinished(5000))
        process.kill();
}

} // namespace demo
