// A tool built without qm384 serve (QM384_BUILD_SERVE=OFF) has neither serve, service, export
// nor alarms.
#include "cli/commands.h"

void qm384::cli::add_serve_command(CLI::App &) {}
void qm384::cli::add_export_command(CLI::App &) {}
void qm384::cli::add_service_command(CLI::App &) {}
void qm384::cli::add_alarms_command(CLI::App &) {}
