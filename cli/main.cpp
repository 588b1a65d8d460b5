// qm384: find, read, log and watch QM384 converters from a shell.
#include "cli/commands.h"

#include <iostream>
#include <string>

namespace {

// A first word that names no sub-command, where the parser would only say one is missing.
bool unknown_sub_command(CLI::App &app, int argc, char **argv) {
    // A leading option such as --help is left to the parser, and so is an empty command line.
    if (argc < 2 || argv[1][0] == '-')
        return false;
    const std::string word = argv[1];
    // With a filter, get_subcommands looks through the registered sub-commands, so this works
    // before anything is parsed.
    return app.get_subcommands([&word](CLI::App *s) { return s->get_name() == word; }).empty();
}

} // namespace

int main(int argc, char **argv) {
    CLI::App app{"Find, read, log and watch QM384 converters.", "qm384"};
    app.set_version_flag("--version", "qm384 " QM384_VERSION);
    app.require_subcommand(1);
    qm384::cli::add_list_command(app);
    qm384::cli::add_read_command(app);
    qm384::cli::add_log_command(app);
    qm384::cli::add_watch_command(app);
    qm384::cli::add_calibrate_command(app);
    qm384::cli::add_doctor_command(app);
    qm384::cli::add_serve_command(app);
    qm384::cli::add_export_command(app);
    qm384::cli::add_service_command(app);
    qm384::cli::add_alarms_command(app);
    if (unknown_sub_command(app, argc, argv)) {
        std::string names;
        for (const CLI::App *s : app.get_subcommands({})) {
            if (!s->get_group().empty())
                names += (names.empty() ? "" : ", ") + s->get_name();
        }
        std::cerr << "qm384: unknown sub-command " << argv[1] << " (" << names
                  << "; see qm384 --help)\n";
        return 2;
    }
    try {
        app.parse(argc, argv);
    } catch (const CLI::RuntimeError &failed) {
        return failed.get_exit_code();
    } catch (const CLI::ParseError &e) {
        return app.exit(e) == 0 ? 0 : 2;
    }
    return 0;
}
