// qm384 alarms: the alarms of the running qm384 serve, and `qm384 alarms ack NAME` to acknowledge
// one; both through the service's API, as the page does.
#include "attach/runtime_file.h"
#include "attach/service_client.h"
#include "cli/commands.h"

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include <iomanip>
#include <iostream>
#include <memory>
#include <sstream>

namespace qm384::cli {
namespace {

namespace pt = boost::property_tree;

constexpr auto bound = std::chrono::seconds(10);

struct AlarmsOptions {
    bool json = false;
    std::string ack; // the alarm to acknowledge
};

[[noreturn]] void failed(const std::string &message) {
    std::cerr << "qm384: " << message << std::endl;
    throw CLI::RuntimeError(1);
}

std::unique_ptr<attach::ServiceClient> service_client() {
    std::vector<std::string> distrusted;
    const std::vector<attach::FoundService> services = attach::running_services(distrusted);
    for (const std::string &line : distrusted)
        std::cerr << "qm384: " << line << std::endl;
    if (services.empty())
        failed("no qm384 serve is running here: the alarms live in the service (qm384 serve "
               "--config FILE with [[alarm]] tables)");
    const attach::RuntimeInfo &s = services.front().info;
    auto client = std::make_unique<attach::ServiceClient>(s.url, s.token, s.certificate);
    if (!client->refusal().empty())
        failed("cannot reach the qm384 serve of " + services.front().path + ": " +
               client->refusal());
    return client;
}

pt::ptree parsed(const std::string &body) {
    pt::ptree tree;
    try {
        std::istringstream in(body);
        pt::read_json(in, tree);
    } catch (const pt::json_parser_error &) {
        failed("the service's answer is not JSON");
    }
    return tree;
}

void show(const std::string &body) {
    const pt::ptree tree = parsed(body);
    const auto &alarms = tree.get_child("alarms", pt::ptree());
    if (alarms.empty()) {
        std::cout << "no alarms ([[alarm]] in the service's configuration file)" << std::endl;
        return;
    }
    std::cout << std::left << std::setw(20) << "NAME" << std::setw(9) << "STATE" << std::setw(6)
              << "ACKED" << std::setw(26) << "SINCE" << std::setw(14) << "VALUE" << std::setw(10)
              << "SEVERITY"
              << "WHERE" << std::endl;
    for (const auto &[key, a] : alarms) {
        const std::string value = a.get<std::string>("value", "null");
        std::cout << std::setw(20) << a.get<std::string>("name") << std::setw(9)
                  << a.get<std::string>("state") << std::setw(6)
                  << (a.get<std::string>("acked") == "true" ? "yes" : "no") << std::setw(26)
                  << (a.get<std::string>("since", "null") == "null" ? "-"
                                                                    : a.get<std::string>("since"))
                  << std::setw(14)
                  << (value == "null" ? "-" : value + " " + a.get<std::string>("unit", ""))
                  << std::setw(10) << a.get<std::string>("severity")
                  << a.get<std::string>("converter")
                  << (a.get<std::string>("channel").empty() ? ""
                                                            : " " + a.get<std::string>("channel"))
                  << ", raised " << a.get<std::string>("raised") << "x" << std::endl;
        if (const std::string failure = a.get<std::string>("failure", ""); !failure.empty())
            std::cout << "    " << failure << std::endl;
    }
}

void run_alarms(const AlarmsOptions &o) {
    const std::unique_ptr<attach::ServiceClient> client = service_client();
    if (o.ack.empty()) {
        const attach::ServiceReply reply = client->get("/api/alarms", bound);
        if (reply.status != 200)
            failed("the service did not answer: " + (reply.failure.empty()
                                                         ? "HTTP " + std::to_string(reply.status)
                                                         : reply.failure));
        if (o.json)
            std::cout << reply.body << std::endl;
        else
            show(reply.body);
        return;
    }
    const attach::ServiceReply reply = client->post("/api/alarms/" + o.ack + "/ack", bound);
    if (reply.status == 200) {
        std::cout << o.ack << " acknowledged" << std::endl;
        return;
    }
    if (reply.status == 404 || reply.status == 409)
        failed(o.ack + ": " + parsed(reply.body).get<std::string>("error", "refused"));
    failed("the service did not take the acknowledgement: " +
           (reply.failure.empty() ? "HTTP " + std::to_string(reply.status) : reply.failure));
}

} // namespace

void add_alarms_command(CLI::App &app) {
    auto o = std::make_shared<AlarmsOptions>();
    CLI::App *command = app.add_subcommand(
        "alarms", "The alarms of the running qm384 serve: state, since when, value.");
    command->add_flag("--json", o->json, "the service's answer as it is (GET /api/alarms)");
    CLI::App *ack =
        command->add_subcommand("ack", "Acknowledge an alarm that is active or latched.");
    ack->add_option("NAME", o->ack, "the alarm's name")
        ->required()
        ->check([](const std::string &name) {
            return name.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789_-") ==
                               std::string::npos &&
                           !name.empty() && name.size() <= 32
                       ? std::string()
                       : std::string("an alarm's name matches [a-z0-9_-]{1,32}");
        });
    command->callback([o] { run_alarms(*o); });
}

} // namespace qm384::cli
