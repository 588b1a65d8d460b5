// qm384 serve as a Windows service: the service control manager starts the program
// with `serve --service NAME ...`, and run_as_service() hands serve's own run to it.
// Outside a service (and on every other system) the reports below do nothing.
//
// The manager sees START_PENDING until serve calls report_service_running() (its
// listener is up), STOP_PENDING from a stop or a shutdown of the machine until the
// run returns, then STOPPED with the run's exit status (0, or a service-specific
// error). STOP and SHUTDOWN set the stop flag of stop_on_signals(), as SIGTERM does.
// What serve prints goes to qm384-serve.log in %ProgramData%\qm384, as a service
// has no console.
#pragma once

#include <chrono>
#include <functional>
#include <string>

namespace qm384::service::system {

// Runs `body` (its result: the exit status) as the service NAME. The status the
// program should exit with; 2 with a message on stderr when the program was not
// started by the service control manager, or on a system that has none.
int run_as_service(const std::string &name, const std::function<int()> &body);

// True inside run_as_service(): the run is the system's, not a user's.
bool running_as_service();

// The listener is up: RUNNING. A stop from now on ends within `stop_bound`.
void report_service_running(std::chrono::milliseconds stop_bound);

// The readings have ended: what is left is closing the listener and the files.
void report_service_stopping();

} // namespace qm384::service::system
