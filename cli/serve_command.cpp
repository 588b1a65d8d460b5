// qm384 serve: reads converters on the schedule of `qm384 log`, each in a worker process of its
// own, and serves the readings to browsers (a live chart, a table, recording) and to Prometheus.
#include "acquisition/stop_signal.h"
#include "attach/runtime_file.h"
#include "cli/command_options.h"
#include "cli/commands.h"
#include "cli/serve_converters.h"
#include "ports/port_list.h"
#include "service/api/routes.h"
#include "service/http/access.h"
#include "service/http/listen_address.h"
#include "service/http/tls_files.h"
#include "service/mqtt/publisher.h"
#include "service/record/recording.h"
#include "service/system/manager_status.h"
#include "service/system/notify.h"
#include "service/system/open_browser.h"
#include "service/system/token_source.h"
#include "service/system/windows_service.h"
#include "service/workers/workers.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <thread>

namespace qm384::cli {
namespace {

struct ServeOptions {
    ConverterChoice converters;
    std::string listen = service::http::default_listen;
    std::string token;
    std::string token_file;
    std::vector<std::string> host_names;
    std::string record_dir = ".";
    bool open = false;
    service::http::ClientLimits clients;
    std::string tls_cert;
    std::string tls_key;
    std::uint32_t timeout_ms = 1000; // --timeout, when given
    std::string service;
};

std::string record_folder(const std::string &given) {
    std::error_code error;
    const std::filesystem::path folder = std::filesystem::canonical(given, error);
    if (error || !std::filesystem::is_directory(folder, error))
        fail("the record folder " + given +
             " is not there: make it, or give another with "
             "--record-dir");
    return folder.string();
}

// The address to open, with the token when one is given. From this machine, a
// server on every address is reached on the loopback one.
std::string page_url(const service::http::ListenAddress &a, bool tls, const std::string &token) {
    const std::string host =
        a.wildcard ? (a.bound.v6 ? "[::1]" : "127.0.0.1") : service::http::url_host(a.host);
    return (tls ? "https://" : "http://") + host + ":" + std::to_string(a.port) + "/" +
           (token.empty() ? "" : "?token=" + token);
}

// A usage error, exit status 2.
[[noreturn]] void refuse(const std::string &message) {
    std::cerr << "qm384: " << message << std::endl;
    throw CLI::RuntimeError(2);
}

std::string check_listen_text(const std::string &text) {
    return service::http::parse_listen_address(text)
               ? ""
               : "expected HOST:PORT, such as 127.0.0.1:8384, "
                 "[::1]:8384 or 0.0.0.0:8384";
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
    if (!given("--tls-cert") && !file.tls_cert.empty()) {
        o.tls_cert = file.tls_cert;
        o.tls_key = file.tls_key;
    }
}

// What MQTT names a converter's device by: its USB serial number, else the name that survives a
// replug.
service::mqtt::MqttConverter mqtt_converter(const service::Converter &c) {
    const ports::Port port = ports::describe_port("", c.info.device);
    const std::string serial = port.usb ? port.usb->serial : "";
    return {c.info.name, &c.feed, c.info.named, serial.empty() ? c.info.stable : serial};
}

void run_serve(ServeOptions o, const CLI::App &command) {
    // Every sample's elapsed counts from here, on the host's monotonic clock.
    const acquisition::Clock::time_point origin = acquisition::Clock::now();
    const std::atomic<bool> &stop = acquisition::stop_on_signals();
    const service::system::ServiceNotifier notifier;
    ConverterSetup setup = choose_converters(o.converters);
    if (setup.file)
        take_file_settings(o, setup.file->serve, command);
    const std::optional<config::Mqtt> mqtt_settings = setup.file ? setup.file->mqtt : std::nullopt;
    if (mqtt_settings && !service::mqtt::MqttPublisher::built())
        refuse("this build of qm384 has no MQTT (the Windows builds have none): take [mqtt] out "
               "of " +
               setup.file->path + ", or publish from a Linux build");
    const std::optional<service::http::ListenAddress> parsed =
        service::http::parse_listen_address(o.listen);
    if (!parsed)
        refuse("listen address " + o.listen + ": " + check_listen_text(o.listen));
    service::http::ListenAddress listen = *parsed;
    // Before any thread starts: this changes the environment.
    const service::system::TokenChoice choice =
        service::system::choose_token(o.token_file, o.token);
    if (!choice.refusal.empty())
        refuse(choice.refusal);
    service::Converters &converters = setup.converters;
    const service::record::RecordFolder folder(record_folder(o.record_dir));
    if (!folder.is_open())
        fail("cannot open the record folder " + folder.path() + ": " + std::strerror(errno));
    service::record::Recording recording(folder, converters, std::cerr);
    service::api::WebServer web(converters, recording, o.clients);
    const bool tls = !o.tls_cert.empty();
    std::string certificate;
    if (tls && !service::api::WebServer::tls_built())
        refuse("this build of qm384 has no TLS library: --tls-cert is not for it; serve "
               "without it, or behind a proxy that does TLS");
    if (tls) {
        const service::http::TlsFiles files = service::http::read_tls_files(o.tls_cert, o.tls_key);
        if (!files.refusal.empty())
            refuse(files.refusal);
        certificate = files.certificate;
        const std::string refusal = web.use_tls(files.certificate, files.key);
        if (!refusal.empty())
            refuse("cannot serve TLS with " + o.tls_cert + " and " + o.tls_key + ": " + refusal);
    }
    const std::optional<service::http::SocketAddress> bound = web.bind(listen);
    if (!bound)
        fail("cannot listen on " + o.listen +
             ": the address is not this machine's, or the port is taken (try --listen with "
             "another port, or port 0 for any free one)");
    // Who reaches the server is what the socket got, whatever the name said.
    listen = service::http::bound_listen(listen, *bound);
    std::string token = choice.token;
    // A token made up here is printed in the address, the only way to learn it; one
    // given is not, as the output may go to a log.
    const bool made_up = token.empty() && !listen.loopback;
    if (made_up)
        token = service::http::generate_token();
    web.set_policy(service::http::AccessPolicy(listen, o.host_names, token));
    // The tool's read, log and watch find this serve, and read through it, by this file.
    attach::RuntimeInfo runtime_info{0, page_url(listen, tls, ""), token, certificate, {}};
    for (const auto &c : converters) {
        const service::ConverterInfo &i = c->info;
        runtime_info.converters.push_back({i.name, i.port, i.device, i.stable,
                                           attach::device_id_of(i.device), i.interval,
                                           i.timeout_ms});
    }
    const attach::RuntimeFile runtime(std::move(runtime_info),
                                      service::system::running_as_service());
    if (!runtime.refusal().empty())
        fail(runtime.refusal());
    if (!runtime.note().empty())
        std::cerr << "qm384: " << runtime.note() << std::endl;
    // Pings until the stop: after STOPPING the manager hears nothing more of it.
    if (notifier.watchdog_interval().count() > 0)
        web.every(notifier.watchdog_interval(), [&notifier, &stop] {
            if (!stop)
                notifier.watchdog();
        });
    std::optional<service::mqtt::MqttPublisher> mqtt;
    if (mqtt_settings) {
        std::vector<service::mqtt::MqttConverter> published;
        for (const auto &c : converters)
            published.push_back(mqtt_converter(*c));
        mqtt.emplace(*mqtt_settings, setup.file->serve.node, std::move(published), folder.path(),
                     std::cerr);
        if (const std::string refusal = mqtt->start(); !refusal.empty())
            refuse(refusal);
        web.set_mqtt(&*mqtt);
    }
    std::thread http([&web] { web.run(); });

    // Started: the listener is up.
    const std::string shown = page_url(listen, tls, made_up ? token : "");
    std::string names;
    for (const auto &c : converters)
        names += (names.empty() ? "" : ", ") + c->info.name + " (" + c->info.port + ")";
    std::cout << "qm384 serve: " << names << " on " << shown
              << (token.empty() || made_up ? "" : " (add ?token= with the token given)")
              << std::endl;
    if (!listen.loopback && !tls)
        std::cerr << "qm384: without --tls-cert the token travels in the clear: whoever "
                     "sees the traffic can use it"
                  << std::endl;
    if (o.open && !service::system::open_in_browser(page_url(listen, tls, token)))
        std::cerr << "qm384: could not start a browser; open " << shown << " yourself" << std::endl;

    std::vector<std::string> names_shown;
    for (const auto &c : converters)
        names_shown.push_back(c->info.name);
    service::system::ServiceStatus service_status(notifier, names_shown);
    service::workers::Workers workers(
        converters, origin,
        [&](std::size_t index, const acquisition::Sample &s) {
            recording.write(index, s);
            converters[index]->feed.add(s);
            web.samples_added();
            service_status.set(index, converters[index]->feed.state());
        },
        std::cerr);
    workers.start();
    notifier.ready();
    // A stop ends the reading under way, and perhaps a reopen, each within the timeout.
    std::uint32_t longest_timeout_ms = 0;
    for (const auto &c : converters)
        longest_timeout_ms = std::max(longest_timeout_ms, c->info.timeout_ms);
    service::system::report_service_running(2 * std::chrono::milliseconds(longest_timeout_ms) +
                                            std::chrono::seconds(3));
    while (!stop)
        std::this_thread::sleep_for(std::chrono::milliseconds(25));

    // Stopping: every worker closes its port, then the server ends.
    notifier.stopping();
    workers.stop();
    service::system::report_service_stopping();
    if (mqtt)
        mqtt->stop();
    for (const auto &c : converters)
        c->feed.stop();
    web.stop();
    http.join();
    for (const auto &c : converters) {
        const service::DeviceStatus t = c->feed.status();
        std::cerr << "qm384: " << c->info.name << ": " << t.readings << " readings, " << t.failures
                  << " failed, " << t.skipped << " slots skipped" << std::endl;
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
        ->check(CLI::Validator(check_listen_text, "HOST:PORT"));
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
