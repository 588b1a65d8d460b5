#include "acquisition/port_messages.h"
#include "cli/command_options.h"
#include "cli/doctor.h"
#include "cli/reading_source.h"

#include "qm384.h"

#include <iostream>
#include <memory>

namespace qm384::cli {
namespace {

void run_doctor(const DoctorOptions &d) {
    bool failed = false;
    for (const Finding &f : platform_checks(d)) {
        // Indexed by Finding::Level, so the order must stay ok, warn, fail. A warning leaves the
        // exit status at 0.
        static const char *const marks[] = {"ok  ", "warn", "FAIL"};
        std::cout << marks[f.level] << "  " << f.text << "\n";
        failed = failed || f.level == Finding::fail;
    }
    std::cout << std::flush;
    if (failed)
        throw CLI::RuntimeError(1);
}

} // namespace

Finding test_reading(const acquisition::PortArgument &port) {
    acquisition::prepare_port(port);
    if (QM384_Open(port.number, 1000) != 1)
        return {Finding::fail,
                "test reading: " + open_failure(port, acquisition::last_open_error())};
    acquisition::Values v;
    std::uint8_t error = 0;
    const bool ok = QM384_Read_All_Channel(v.data(), &error) == 1;
    QM384_Close();
    if (!ok)
        return {Finding::fail, "test reading: " + acquisition::reading_failure_text(port, error)};
    std::string values;
    for (int c = 0; c < 8; ++c)
        values += " ch" + std::to_string(c + 1) + "=" + std::to_string(v[c]);
    return {Finding::ok, "test reading of " + acquisition::port_label(port) + ":" + values};
}

void add_doctor_command(CLI::App &app) {
    auto d = std::make_shared<DoctorOptions>();
    CLI::App *command = app.add_subcommand(
        "doctor", "Check what keeps a converter from working here, and say the fix.");
    command
        ->add_option_function<std::string>(
            "-p,--port", [d](const std::string &text) { d->port = acquisition::parse_port(text); },
            "the port to check (default: every USB serial port)")
        ->type_name("PORT")
        ->check(CLI::Validator(acquisition::check_port_text, ""));
    // Tests read a fake sysfs, /dev, /proc and /run under another root.
    command->add_option("--root", d->root)->group("");
    command->callback([d] { run_doctor(*d); });
}

} // namespace qm384::cli
