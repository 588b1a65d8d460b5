// qm384-worker serve-worker ...: the worker that qm384 serve starts for each converter, as a
// program apart from the qm384 tool. It loads none of the service's libraries (HTTP, TLS, MQTT,
// systemd), so that each of the many that may run stays small.
#include "cli/commands.h"

int main(int argc, char **argv) {
    CLI::App app{"Read one converter for qm384 serve.", "qm384-worker"};
    app.require_subcommand(1);
    qm384::cli::add_serve_worker_command(app);
    try {
        app.parse(argc, argv);
    } catch (const CLI::RuntimeError &failed) {
        return failed.get_exit_code();
    } catch (const CLI::ParseError &e) {
        return app.exit(e) == 0 ? 0 : 2;
    }
    return 0;
}
