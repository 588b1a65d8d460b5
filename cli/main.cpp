// qm384: find, read, log and watch QM384 converters from a shell.
#include "commands.h"
#include "serve_command.h"

int main(int argc, char **argv) {
    CLI::App app{"Find, read, log and watch QM384 converters.", "qm384"};
    app.set_version_flag("--version", "qm384 " QM384_VERSION);
    app.require_subcommand(1);
    qm384::cli::add_read_command(app);
    qm384::cli::add_serve_command(app);
    try {
        app.parse(argc, argv);
    } catch (const CLI::RuntimeError &failed) {
        return failed.get_exit_code();
    } catch (const CLI::ParseError &e) {
        return app.exit(e) == 0 ? 0 : 2;
    }
    return 0;
}
