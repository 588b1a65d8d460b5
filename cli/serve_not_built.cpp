// A tool built without qm384 serve (QM384_BUILD_SERVE=OFF) has neither serve, service nor export.
#include "cli/commands.h"

void qm384::cli::add_serve_command(CLI::App &) {}
void qm384::cli::add_export_command(CLI::App &) {}
void qm384::cli::add_service_command(CLI::App &) {}
