// The service's composition: each part made and started in order, stopped in reverse.
#include "service/serve.h"

#include "acquisition/stop_signal.h"
#include "attach/runtime_file.h"
#include "ports/port_list.h"
#include "service/alarms/actions.h"
#include "service/alarms/board.h"
#include "service/alarms/event_writer.h"
#include "service/alarms/kept_file.h"
#include "service/api/routes.h"
#include "service/history/store.h"
#include "service/history/store_location.h"
#include "service/http/access.h"
#include "service/http/listen_address.h"
#include "service/http/tls_files.h"
#include "service/modbus/gateway.h"
#include "service/mqtt/publisher.h"
#include "service/record/recording.h"
#include "service/system/descriptor_limit.h"
#include "service/system/manager_status.h"
#include "service/system/notify.h"
#include "service/system/open_browser.h"
#include "service/system/token_source.h"
#include "service/system/windows_service.h"
#include "service/workers/state_journal.h"
#include "service/workers/workers.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <thread>

namespace qm384::service {
namespace {

// A setting that cannot work: exit status 2.
[[noreturn]] void refuse(const std::string &message) {
    throw Refused(message, 2);
}

// What failed on the way: exit status 1.
[[noreturn]] void fail(const std::string &message) {
    throw Refused(message, 1);
}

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
std::string page_url(const http::ListenAddress &a, bool tls, const std::string &token) {
    const std::string host =
        a.wildcard ? (a.bound.v6 ? "[::1]" : "127.0.0.1") : http::url_host(a.host);
    return (tls ? "https://" : "http://") + host + ":" + std::to_string(a.port) + "/" +
           (token.empty() ? "" : "?token=" + token);
}

// What MQTT names a converter's device by: its USB serial number, else the name that survives a
// replug.
mqtt::MqttConverter mqtt_converter(const Converter &c, const alarms::Board &alarms) {
    const ports::Port port = ports::describe_port("", c.info.device);
    const std::string serial = port.usb ? port.usb->serial : "";
    std::vector<std::string> on_it;
    for (const config::Alarm *a : alarms.alarms())
        if (a->converter == c.info.name)
            on_it.push_back(a->name);
    return {c.info.name,
            &c.feed,
            c.info.named,
            serial.empty() ? c.info.stable : serial,
            c.info.interval,
            std::chrono::milliseconds(c.info.timeout_ms),
            on_it};
}

} // namespace

void serve(ServeSettings o) {
    // Every sample's elapsed counts from here, on the host's monotonic clock.
    const acquisition::Clock::time_point origin = acquisition::Clock::now();
    const std::atomic<bool> &stop = acquisition::stop_on_signals();
    const system::ServiceNotifier notifier;
    const std::optional<config::Mqtt> &mqtt_settings = o.mqtt;
    if (mqtt_settings && !mqtt::MqttPublisher::built())
        refuse("this build of qm384 has no MQTT (the Windows builds have none): take [mqtt] out "
               "of " +
               o.config_path + ", or publish from a Linux build");
    const std::optional<http::ListenAddress> parsed = http::parse_listen_address(o.listen);
    if (!parsed)
        refuse("listen address " + o.listen + ": " + http::listen_address_form);
    http::ListenAddress listen = *parsed;
    // Before any thread starts: this changes the environment.
    const system::TokenChoice choice = system::choose_token(o.token_file, o.token);
    if (choice.refusal)
        refuse(*choice.refusal);
    Converters &converters = o.converters;
    const record::RecordFolder folder(record_folder(o.record_dir));
    if (!folder.is_open())
        fail("cannot open the record folder " + folder.path() + ": " + std::strerror(errno));
    record::Recording recording(folder, converters, std::cerr);
    std::optional<history::Store> store;
    if (!o.history.empty()) {
        std::vector<history::StoreConverter> stored;
        for (const auto &c : converters)
            stored.push_back({c->info.name, c->info.named});
        store.emplace(
            history::StoreSettings{history::store_file_in(folder.path(), o.history), o.keep},
            std::move(stored), std::cerr);
    }
    const http::ClientLimits clients = http::with_connection_caps(
        o.clients, system::connections_within(system::raise_descriptor_limit(), converters.size()));
    api::WebServer web(converters, recording, clients);
    // Before the alarms' writer, whose thread tells it of each event: it ends after that thread.
    std::optional<mqtt::MqttPublisher> mqtt;
    alarms::Board alarms(o.alarms, converters, origin);
    for (const std::string &name : alarms.left_out())
        std::cerr << "qm384: alarm " << name
                  << " is left out: its converter is not among those served" << std::endl;
    alarms.restore(alarms::read_kept(folder));
    web.set_alarms(&alarms);
    alarms::Actions alarm_actions(alarms, converters, folder, std::cerr);
    if (!alarm_actions.refusal().empty())
        refuse(alarm_actions.refusal());
    alarms::EventWriter alarm_events(alarms, folder, std::cerr,
                                     [&alarm_actions, &mqtt](const alarms::Event &e) {
                                         if (mqtt)
                                             mqtt->alarms_changed();
                                         alarm_actions.take(e);
                                     });
    const bool tls = !o.tls_cert.empty();
    std::string certificate;
    if (tls && !api::WebServer::tls_built())
        refuse("this build of qm384 has no TLS library: --tls-cert is not for it; serve "
               "without it, or behind a proxy that does TLS");
    if (tls) {
        const http::TlsFiles files = http::read_tls_files(o.tls_cert, o.tls_key);
        if (files.refusal)
            refuse(*files.refusal);
        certificate = files.certificate;
        if (const Refusal refusal = web.use_tls(files.certificate, files.key))
            refuse("cannot serve TLS with " + o.tls_cert + " and " + o.tls_key + ": " + *refusal);
    }
    std::string unbound;
    const std::optional<http::SocketAddress> bound = web.bind(listen, unbound);
    if (!bound)
        fail("cannot listen on " + o.listen + ": " + unbound +
             " (try --listen with another address or port, or port 0 for any free one)");
    // Who reaches the server is what the socket got, whatever the name said.
    listen = http::bound_listen(listen, *bound);
    std::string token = choice.token;
    // A token made up here is printed in the address, the only way to learn it; one
    // given is not, as the output may go to a log.
    const bool made_up = token.empty() && !listen.loopback;
    if (made_up)
        token = http::generate_token();
    web.set_policy(http::AccessPolicy(listen, o.host_names, token));
    // The tool's read, log and watch find this serve, and read through it, by this file.
    attach::RuntimeInfo runtime_info{0, page_url(listen, tls, ""), token, certificate, {}};
    for (const auto &c : converters) {
        const ConverterInfo &i = c->info;
        runtime_info.converters.push_back({i.name, i.port, i.device, i.stable,
                                           attach::device_id_of(i.device), i.interval,
                                           i.timeout_ms});
    }
    const attach::RuntimeFile runtime(std::move(runtime_info), system::running_as_service());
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
    if (mqtt_settings) {
        std::vector<mqtt::MqttConverter> published;
        for (const auto &c : converters)
            published.push_back(mqtt_converter(*c, alarms));
        mqtt.emplace(*mqtt_settings, o.node, std::move(published), folder.path(), std::cerr);
        mqtt->set_alarms(
            {[&alarms](std::uint64_t seen, auto &out) { return alarms.states_after(seen, out); },
             [&alarms](const std::string &name) { alarms.acknowledge(name); }});
        if (const Refusal refusal = mqtt->start())
            refuse(*refusal);
        web.set_mqtt(&*mqtt);
    }
    std::unique_ptr<modbus::Gateway> gateway;
    if (o.modbus) {
        std::vector<modbus::Unit> units;
        for (const auto &c : converters)
            if (c->info.modbus_unit != 0)
                units.push_back({c->info.modbus_unit, c.get()});
        gateway = std::make_unique<modbus::Gateway>(*o.modbus, std::move(units), &alarms);
        if (const std::string refusal = gateway->start(); !refusal.empty())
            fail(refusal);
        web.set_modbus([&gateway] { return gateway->counts(); });
    }
    web.set_history(store ? &*store : nullptr);
    alarm_events.start();
    std::thread http([&web] { web.run(); });

    // Started: the listener is up.
    const std::string shown = page_url(listen, tls, made_up ? token : "");
    std::string names;
    for (const auto &c : converters)
        names += (names.empty() ? "" : ", ") + c->info.name + " (" + c->info.port + ")";
    std::cout << "qm384 serve: " << names << " on " << shown
              << (token.empty() || made_up ? "" : " (add ?token= with the token given)")
              << std::endl;
    if (gateway)
        std::cout << "qm384 serve: Modbus TCP on " << gateway->counts().listen << std::endl;
    if (!listen.loopback && !tls)
        std::cerr << "qm384: without --tls-cert the token travels in the clear: whoever "
                     "sees the traffic can use it"
                  << std::endl;
    if (o.open && !system::open_in_browser(page_url(listen, tls, token)))
        std::cerr << "qm384: could not start a browser; open " << shown << " yourself" << std::endl;

    std::vector<std::string> names_shown;
    for (const auto &c : converters)
        names_shown.push_back(c->info.name);
    system::ServiceStatus service_status(notifier, names_shown);
    workers::StateJournal journal(names_shown, std::cerr);
    workers::Workers workers(
        converters, origin,
        [&](std::size_t index, const acquisition::Sample &s) {
            // For the requests that wait for a reading only: every other part counts slots.
            if (s.on_demand) {
                converters[index]->on_demand.add(s);
                web.samples_added();
                return;
            }
            recording.write(index, s);
            if (store)
                store->add(index, s);
            converters[index]->feed.add(s);
            alarms.on_sample(index, s);
            web.samples_added();
            const DeviceStatus status = converters[index]->feed.status();
            service_status.set(index, device_state(status));
            journal.saw(index, s, status);
        },
        std::cerr);
    workers.start();
    notifier.ready();
    // A stop ends the reading under way, and perhaps a reopen, each within the timeout.
    std::uint32_t longest_timeout_ms = 0;
    for (const auto &c : converters)
        longest_timeout_ms = std::max(longest_timeout_ms, c->info.timeout_ms);
    system::report_service_running(2 * std::chrono::milliseconds(longest_timeout_ms) +
                                   std::chrono::seconds(3));
    while (!stop)
        std::this_thread::sleep_for(std::chrono::milliseconds(25));

    // Stopping: every worker closes its port, then the server ends.
    notifier.stopping();
    workers.stop();
    system::report_service_stopping();
    if (mqtt)
        mqtt->stop();
    if (gateway)
        gateway->stop();
    for (const auto &c : converters)
        c->feed.stop();
    web.stop();
    http.join();
    alarms.stop();
    alarm_events.join();
    for (const auto &c : converters) {
        const DeviceStatus t = c->feed.status();
        // Worded as log's summary: readings count the failed ones too.
        std::cerr << "qm384: " << c->info.name << ": " << t.readings + t.failures << " readings, "
                  << t.failures << " failures, " << t.skipped << " skipped slots" << std::endl;
    }
}

} // namespace qm384::service
