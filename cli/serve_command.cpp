// qm384 serve: reads the converter on the schedule of `qm384 log` and serves the
// readings to browsers (a live chart, a table, recording) and to Prometheus.
#include "access.h"
#include "command_options.h"
#include "commands.h"
#include "configured_port.h"
#include "feed.h"
#include "listen_address.h"
#include "mqtt_publisher.h"
#include "open_browser.h"
#include "port_list.h"
#include "port_messages.h"
#include "recorder.h"
#include "stop_signal.h"
#include "tls_files.h"
#include "token_source.h"
#include "web_server.h"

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
    PortChoice port;
    AcquisitionOptions acquisition;
    std::string listen = serve::default_listen;
    std::string token;
    std::string token_file;
    std::vector<std::string> host_names;
    std::string record_dir = ".";
    bool open = false;
    serve::ClientLimits clients;
    std::string tls_cert;
    std::string tls_key;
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
std::string page_url(const serve::ListenAddress &a, bool tls, const std::string &token) {
    const std::string host =
        a.wildcard ? (a.bound.v6 ? "[::1]" : "127.0.0.1") : serve::url_host(a.host);
    return (tls ? "https://" : "http://") + host + ":" + std::to_string(a.port) + "/" +
           (token.empty() ? "" : "?token=" + token);
}

// A usage error, exit status 2.
[[noreturn]] void refuse(const std::string &message) {
    std::cerr << "qm384: " << message << std::endl;
    throw CLI::RuntimeError(2);
}

// The readings until stopped. A port that cannot be opened yet is waited for, as a
// device that went away is, with the page saying so meanwhile.
Outcome acquire(const AcquisitionOptions &options, const SampleSink &sink) {
    const std::atomic<bool> &stop = stop_on_signals();
    bool said = false;
    for (;;) {
        const Outcome outcome = run_acquisition(options, stop, sink);
        if (outcome.end != End::open_failed)
            return outcome;
        if (!said)
            std::cerr << "qm384: " << open_failure_text(options.port, outcome.open_error)
                      << "; waiting for the device" << std::endl;
        said = true;
        const auto retry = std::chrono::steady_clock::now() + options.retry;
        while (std::chrono::steady_clock::now() < retry) {
            if (stop)
                return {};
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
    }
}

// What MQTT names the converter by: its name in the file, else the default one; the device by
// its USB serial number, else the name that survives a replug.
serve::MqttConverter mqtt_converter(const Configuration &c, const AcquisitionOptions &options,
                                    const serve::Feed &feed) {
    const ports::Port port = ports::describe_port("", port_device(options.port));
    const std::string serial = port.usb ? port.usb->serial : "";
    return {c.converter ? c.converter->name : default_converter_name(options.port), &feed,
            options.named, serial.empty() ? port.stable : serial};
}

void run_serve(const ServeOptions &given) {
    ServeOptions o = given;
    const Configuration configuration = configure(o.port, o.acquisition);
    const std::optional<config::Mqtt> mqtt_settings =
        configuration.file ? configuration.file->mqtt : std::nullopt;
    if (mqtt_settings && !serve::MqttPublisher::built())
        refuse("this build of qm384 has no MQTT (the Windows builds have none): take [mqtt] out "
               "of " +
               o.port.config_path + ", or publish from a Linux build");
    serve::ListenAddress listen = *serve::parse_listen_address(o.listen);
    // Before any thread starts: this changes the environment.
    const serve::TokenChoice choice = serve::choose_token(o.token_file, o.token);
    if (!choice.refusal.empty())
        refuse(choice.refusal);
    serve::Feed feed(port_label(o.acquisition.port), port_device(o.acquisition.port));
    prepare_port(o.acquisition.port);
    const serve::RecordFolder folder(record_folder(o.record_dir));
    if (!folder.is_open())
        fail("cannot open the record folder " + folder.path() + ": " + std::strerror(errno));
    serve::Recorder recorder(folder, o.acquisition, feed, std::cerr);
    serve::WebServer web(feed, recorder, o.clients);
    const bool tls = !o.tls_cert.empty();
    if (tls && !serve::WebServer::tls_built())
        refuse("this build of qm384 has no TLS library: --tls-cert is not for it; serve "
               "without it, or behind a proxy that does TLS");
    if (tls) {
        const serve::TlsFiles files = serve::read_tls_files(o.tls_cert, o.tls_key);
        if (!files.refusal.empty())
            refuse(files.refusal);
        const std::string refusal = web.use_tls(files.certificate, files.key);
        if (!refusal.empty())
            refuse("cannot serve TLS with " + o.tls_cert + " and " + o.tls_key + ": " + refusal);
    }
    const std::optional<serve::SocketAddress> bound = web.bind(listen);
    if (!bound)
        fail("cannot listen on " + o.listen +
             ": the address is not this machine's, or the port is taken (try --listen with "
             "another port, or port 0 for any free one)");
    // Who reaches the server is what the socket got, whatever the name said.
    listen = serve::bound_listen(listen, *bound);
    std::string token = choice.token;
    // A token made up here is printed in the address, the only way to learn it; one
    // given is not, as the output may go to a log.
    const bool made_up = token.empty() && !listen.loopback;
    if (made_up)
        token = serve::generate_token();
    web.set_policy(serve::AccessPolicy(listen, o.host_names, token));
    std::optional<serve::MqttPublisher> mqtt;
    if (mqtt_settings) {
        mqtt.emplace(
            *mqtt_settings, configuration.file->serve.node,
            std::vector<serve::MqttConverter>{mqtt_converter(configuration, o.acquisition, feed)},
            folder.path(), std::cerr);
        if (const std::string refusal = mqtt->start(); !refusal.empty())
            refuse(refusal);
        web.set_mqtt(&*mqtt);
    }
    std::thread http([&web] { web.run(); });

    const std::string shown = page_url(listen, tls, made_up ? token : "");
    std::cout << "qm384 serve: " << port_label(o.acquisition.port) << " on " << shown
              << (token.empty() || made_up ? "" : " (add ?token= with the token given)")
              << std::endl;
    if (!listen.loopback && !tls)
        std::cerr << "qm384: without --tls-cert the token travels in the clear: whoever "
                     "sees the traffic can use it"
                  << std::endl;
    if (o.open && !serve::open_in_browser(page_url(listen, tls, token)))
        std::cerr << "qm384: could not start a browser; open " << shown << " yourself" << std::endl;

    const Outcome outcome = acquire(o.acquisition, [&](const Sample &s) {
        recorder.write(s);
        feed.add(s);
        return true;
    });
    if (mqtt)
        mqtt->stop();
    feed.stop();
    web.stop();
    http.join();
    const Totals &t = outcome.totals;
    std::cerr << "qm384: " << t.readings << " readings, " << t.failures << " failed, " << t.skipped
              << " slots skipped" << std::endl;
}

std::string check_listen_text(const std::string &text) {
    return serve::parse_listen_address(text) ? ""
                                             : "expected HOST:PORT, such as 127.0.0.1:8384, "
                                               "[::1]:8384 or 0.0.0.0:8384";
}

} // namespace

void add_serve_command(CLI::App &app) {
    auto o = std::make_shared<ServeOptions>();
    CLI::App *command = app.add_subcommand(
        "serve", "Read on a schedule and show the readings live in a browser; /metrics for "
                 "Prometheus.");
    add_port_choice_options(*command, o->port);
    add_duration_option(*command, "--interval", o->acquisition.interval,
                        "time between readings (default 100ms)");
    add_timeout_option(*command, o->acquisition.timeout_ms);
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
                                serve::token_variable +
                                " (with no token given, one is made up and printed in the address "
                                "when --listen is not a loopback address)");
    token_file->type_name("FILE");
    command
        ->add_option("--token", o->token,
                     "the access token itself; it shows in process lists and shell history, "
                     "so --token-file or " +
                         std::string(serve::token_variable) + " keep it better")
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
    command->add_flag("--open", o->open, "open the page in the browser");
    command->callback([o] { run_serve(*o); });
}

} // namespace qm384::cli
