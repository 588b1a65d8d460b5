// qm384 serve's options: what the command line and the configuration file ask of the service
// (service/serve.cpp), which reads converters on the schedule of `qm384 log`, each in a worker
// process of its own, and serves the readings to browsers and to Prometheus.
#include "cli/command_options.h"
#include "cli/commands.h"
#include "cli/fail.h"
#include "cli/serve_converters.h"
#include "service/http/listen_address.h"
#include "service/serve.h"
#include "service/system/token_source.h"
#include "service/system/windows_service.h"

#include <iostream>
#include <memory>

namespace qm384::cli {
namespace {

struct ServeOptions {
    ConverterChoice converters;
    std::string listen = service::http::default_listen;
    std::string token;
    std::string token_file;
    std::vector<std::string> host_names;
    std::string record_dir = ".";
    std::string history = "history.sqlite"; // relative: the record folder; "": off
    config::Keep keep;
    bool open = false;
    service::http::ClientLimits clients;
    std::string tls_cert;
    std::string tls_key;
    std::uint32_t timeout_ms = 1000; // --timeout, when given
    std::string service;
};

std::string check_listen_text(const std::string &text) {
    return service::http::parse_listen_address(text) ? "" : service::http::listen_address_form;
}

// The file's [serve] settings where the command line gave none.
void take_file_settings(ServeOptions &o, const config::Serve &file, const CLI::App &command) {
    const auto given = [&](const char *name) { return command.count(name) > 0; };
    if (!given("--listen"))
        o.listen = file.listen;
    if (!given("--token-file") && !given("--token"))
        o.token_file = file.token_file;
    if (!given("--record-dir") && !file.record_dir.empty())
        o.record_dir = file.record_dir;
    if (!given("--history"))
        o.history = file.history;
    o.keep = file.keep;
    if (!given("--tls-cert") && !file.tls_cert.empty()) {
        o.tls_cert = file.tls_cert;
        o.tls_key = file.tls_key;
    }
}

// The options and the configuration file become the service's settings.
void run_serve(ServeOptions o, const CLI::App &command) {
    ConverterSetup setup = choose_converters(o.converters);
    if (setup.file)
        take_file_settings(o, setup.file->serve, command);
    service::ServeSettings settings{std::move(setup.converters),
                                    std::nullopt,
                                    "",
                                    "",
                                    o.listen,
                                    o.token,
                                    o.token_file,
                                    o.host_names,
                                    o.record_dir,
                                    o.history,
                                    o.keep,
                                    o.open,
                                    o.clients,
                                    o.tls_cert,
                                    o.tls_key};
    if (setup.file) {
        settings.mqtt = setup.file->mqtt;
        settings.node = setup.file->serve.node;
        settings.config_path = setup.file->path;
        settings.alarms = setup.file->alarms;
    }
    try {
        service::serve(std::move(settings));
    } catch (const service::Refused &refused) {
        fail(refused.what(), refused.status);
    }
}

} // namespace

void add_serve_command(CLI::App &app) {
    auto o = std::make_shared<ServeOptions>();
    CLI::App *command = app.add_subcommand(
        "serve", "Read on a schedule and show the readings live in a browser; /metrics for "
                 "Prometheus.");
    command
        ->add_option("-p,--port", o->converters.ports,
                     "a converter's port: COM number 0..255, or a device path; once for each "
                     "converter (with --config: a converter's name or port, picking those)")
        ->type_name("PORT");
    command
        ->add_option("--name", o->converters.names,
                     "the name of the converter of -p PORT, [a-z0-9_-]{1,32} (default comN or "
                     "the device's name)")
        ->type_name("PORT=NAME");
    command
        ->add_option("--config", o->converters.config_path,
                     "configuration file (TOML): its [[converter]] entries and [serve] settings; "
                     "options given here win over [serve]")
        ->type_name("FILE");
    add_duration_option(
        *command, "--interval", [o](acquisition::Nanoseconds d) { o->converters.interval = d; },
        "time between readings (default 100ms)");
    add_timeout_option(*command, o->timeout_ms);
    command
        ->add_option("--listen", o->listen,
                     "address and port to serve on (default 127.0.0.1:8384, this machine only; "
                     "port 0: any free one)")
        ->type_name("HOST:PORT")
        ->check(CLI::Validator(check_listen_text, ""));
    CLI::Option *token_file =
        command->add_option("--token-file", o->token_file,
                            std::string("read the access token that every request must carry "
                                        "from FILE: one line, a file that only its owner may "
                                        "read or write (chmod 600); or give it in ") +
                                service::system::token_variable +
                                " (with no token given, one is made up and printed in the address "
                                "when --listen is not a loopback address)");
    token_file->type_name("FILE");
    command
        ->add_option("--token", o->token,
                     "the access token itself; it shows in process lists and shell history, "
                     "so --token-file or " +
                         std::string(service::system::token_variable) + " keep it better")
        ->type_name("TOKEN")
        ->excludes(token_file);
    command->add_option("--host-name", o->host_names,
                        "a further name under which browsers reach this server");
    command->add_option("--record-dir", o->record_dir,
                        "folder for the files recorded from the page (default the current "
                        "one); nothing is written outside it");
    command
        ->add_option("--history", o->history,
                     "the history's file (SQLite), relative to the record folder (default "
                     "history.sqlite); \"\" keeps no history")
        ->type_name("FILE");
    command
        ->add_option("--max-clients", o->clients.total,
                     "pages that may follow the readings live at once (default 256); one more "
                     "gets 503")
        ->type_name("N")
        ->check(CLI::PositiveNumber);
    command
        ->add_option("--max-clients-per-address", o->clients.per_address,
                     "of those, from one client address (default 64)")
        ->type_name("N")
        ->check(CLI::PositiveNumber);
    CLI::Option *tls_cert =
        command
            ->add_option("--tls-cert", o->tls_cert,
                         "serve HTTPS with the certificate chain in FILE (PEM), with --tls-key")
            ->type_name("FILE");
    command
        ->add_option("--tls-key", o->tls_key,
                     "the certificate's private key (PEM): a file that only its owner may read "
                     "or write (chmod 600)")
        ->type_name("FILE")
        ->needs(tls_cert);
    tls_cert->needs("--tls-key");
    CLI::Option *open = command->add_flag("--open", o->open, "open the page in the browser");
    command
        ->add_option("--service", o->service,
                     "run as the Windows service NAME (the service control manager starts it "
                     "so: see qm384 service install)")
        ->type_name("NAME")
        ->excludes(open);
    // Checked with the options, so that `qm384 service install` refuses it as serve would.
    command->parse_complete_callback([command] {
        if (command->count("--port") == 0 && command->count("--config") == 0)
            throw CLI::ValidationError(
                "serve needs -p PORT (one for each converter) or --config FILE");
    });
    command->callback([o, command] {
        if (command->count("--timeout"))
            o->converters.timeout_ms = o->timeout_ms;
        if (o->service.empty())
            return run_serve(*o, *command);
        const int status = service::system::run_as_service(o->service, [o, command] {
            try {
                run_serve(*o, *command);
                return 0;
            } catch (const CLI::RuntimeError &failed) {
                return failed.get_exit_code();
            }
        });
        if (status != 0)
            throw CLI::RuntimeError(status);
    });
}

} // namespace qm384::cli
