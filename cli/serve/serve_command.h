// qm384 serve: the converter's readings live in a browser, and for Prometheus.
#pragma once

#include <CLI/CLI.hpp>

namespace qm384::cli {

void add_serve_command(CLI::App &app);

} // namespace qm384::cli
