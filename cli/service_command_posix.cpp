// qm384 service installs a Windows service; here systemd runs qm384 serve.
#include "cli/commands.h"
#include "cli/fail.h"

namespace qm384::cli {

void add_service_command(CLI::App &app) {
    CLI::App *service = app.add_subcommand(
        "service", "Windows only: install qm384 serve as a service (here: its systemd unit).");
    service->allow_extras();
    service->callback([] {
        fail("qm384 service installs a Windows service, for Windows only; here systemd runs "
             "qm384 serve: the unit qm384-serve.service (Debian package qm384-service), "
             "configured in /etc/qm384/qm384.toml",
             bad_usage);
    });
}

} // namespace qm384::cli
