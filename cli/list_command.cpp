// qm384 list: the serial ports of this machine, and with --probe which of them
// answer as a converter does.
#include "command_options.h"
#include "port_list.h"
#include "sample_format.h"

#include "qm384.h"

#include <iostream>
#include <memory>

namespace qm384::cli {
namespace {

constexpr std::uint32_t probe_timeout_ms = 200;

struct ListOptions {
    bool probe = false;
    bool json = false;
    std::string root;
};

// One all-channels request; true when the reply's check byte is right. A port
// that another program holds is refused by the open.
bool answers(const PortInfo &p) {
    const std::optional<PortArgument> port = parse_port(p.device);
    if (!port)
        return false;
    bind_port(*port);
    if (QM384_Open(port->number, probe_timeout_ms) != 1)
        return false;
    Values values;
    std::uint8_t error = 0;
    const bool ok = QM384_Read_All_Channel(values.data(), &error) == 1;
    QM384_Close();
    return ok;
}

std::string json_entry(const PortInfo &p, const bool *answered) {
    std::string j = "{\"com\":" + (p.com < 0 ? std::string("null") : std::to_string(p.com));
    const std::pair<const char *, const std::string *> fields[] = {
        {"device", &p.device},
        {"by_id", &p.by_id},
        {"usb_id", &p.usb_id},
        {"manufacturer", &p.manufacturer},
        {"product", &p.product},
        {"serial", &p.serial},
        {"friendly_name", &p.friendly_name},
        {"holders", &p.holders}};
    for (const auto &[name, value] : fields) {
        j += std::string(",\"") + name + "\":";
        if (value->empty())
            j += "null";
        else
            append_json_string(j, *value);
    }
    if (answered != nullptr)
        j += std::string(",\"qm384\":") + (*answered ? "true" : "false");
    return j + "}";
}

std::string text_entry(const PortInfo &p, const bool *answered) {
    std::string t = p.com < 0 ? std::string("-     ") : "COM" + std::to_string(p.com);
    t.resize(std::max<std::size_t>(t.size(), 7), ' ');
    if (p.device != "COM" + std::to_string(p.com))
        t += p.device;
    for (const std::string *field :
         {&p.by_id, &p.usb_id, &p.manufacturer, &p.product, &p.serial, &p.friendly_name}) {
        if (!field->empty())
            t += "  " + *field;
    }
    if (!p.holders.empty())
        t += "  held by " + p.holders;
    if (answered != nullptr)
        t += *answered ? "  [answers as a QM384]" : "  [no QM384 reply]";
    return t + "\n";
}

void run_list(const ListOptions &l) {
    const std::vector<PortInfo> ports = list_ports(l.root);
    std::string out = l.json ? "[" : "";
    for (const PortInfo &p : ports) {
        bool answered = false;
        if (l.probe)
            answered = answers(p);
        const bool *probe = l.probe ? &answered : nullptr;
        if (l.json)
            out += (out.size() > 1 ? "," : "") + json_entry(p, probe);
        else
            out += text_entry(p, probe);
    }
    if (l.json)
        out += "]\n";
    else if (ports.empty())
        out = "no serial ports found\n";
    std::cout << out << std::flush;
}

} // namespace

void add_list_command(CLI::App &app) {
    auto l = std::make_shared<ListOptions>();
    CLI::App *command = app.add_subcommand("list", "List the serial ports of this machine.");
    command->add_flag("--probe", l->probe,
                      "send one request to each free port and mark those that answer");
    command->add_flag("--json", l->json, "a JSON array, one object per port");
    // Tests read a fake sysfs, /dev and /proc under another root.
    command->add_option("--root", l->root)->group("");
    command->callback([l] { run_list(*l); });
}

} // namespace qm384::cli
