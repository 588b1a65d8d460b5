// Each sub-command registers itself on the tool's parser. A command that cannot do what was
// asked ends through fail() (cli/fail.h); the parser's own refusals end with exit status 2.
#pragma once

#include <CLI/CLI.hpp>

namespace qm384::cli {

void add_list_command(CLI::App &app);
void add_read_command(CLI::App &app);
void add_log_command(CLI::App &app);
void add_watch_command(CLI::App &app);
// A channel's two-point calibration, written into the configuration file.
void add_calibrate_command(CLI::App &app);
void add_doctor_command(CLI::App &app);
// The readings live in a browser and for Prometheus.
void add_serve_command(CLI::App &app);
// The service's history as CSV, JSON lines or HDF5.
void add_export_command(CLI::App &app);
// Hidden, in qm384-worker alone: the worker process that serve starts for each converter.
void add_serve_worker_command(CLI::App &app);
// qm384 serve as a Windows service: install and remove (elsewhere: where to look instead).
void add_service_command(CLI::App &app);
// The running service's alarms, and their acknowledgement.
void add_alarms_command(CLI::App &app);

} // namespace qm384::cli
