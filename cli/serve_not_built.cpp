// A tool built without qm384 serve (QM384_BUILD_SERVE=OFF) has neither serve nor service.
#include "cli/commands.h"

void qm384::cli::add_serve_command(CLI::App &) {}
void qm384::cli::add_service_command(CLI::App &) {}
