// qm384 list: the serial ports of this machine, and with --probe which of them
// answer as a converter does.
#include "acquisition/sample_format.h"
#include "cli/command_options.h"
#include "ports/port_list.h"

#include "qm384.h"

#include <iostream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace qm384::cli {
namespace {

// Passed to the open as its time-out. Ports are probed one after another, so a longer value would
// slow the list for each silent device.
constexpr std::uint32_t probe_timeout_ms = 200;

struct ListOptions {
    bool probe = false;
    bool json = false;
    std::string root;
};

// One all-channels request; true when the reply's check byte is right. A port
// that another program holds is refused by the open.
bool answers(const ports::Port &p, const std::string &root) {
    const std::optional<acquisition::PortArgument> port = acquisition::parse_port(root + p.device);
    if (!port)
        return false;
    acquisition::prepare_port(*port);
    if (QM384_Open(port->number, probe_timeout_ms) != 1)
        return false;
    acquisition::Values values;
    std::uint8_t error = 0;
    const bool ok = QM384_Read_All_Channel(values.data(), &error) == 1;
    QM384_Close();
    return ok;
}

// What each entry shows beside the number, in order: (JSON name, text).
std::vector<std::pair<const char *, std::string>> fields(const ports::Port &p) {
    // Without a USB identity the strings are all empty, and an empty text is what both output
    // forms treat as absent.
    const ports::UsbIdentity usb = p.usb.value_or(ports::UsbIdentity{});
    // by_id is left empty when the stable name is the device itself, so that the same path is not
    // shown twice.
    return {{"device", p.device},
            {"by_id", p.stable == p.device ? "" : p.stable},
            {"usb_id", p.usb ? usb.vid + ":" + usb.pid : ""},
            {"manufacturer", usb.manufacturer},
            {"product", usb.product},
            {"serial", usb.serial},
            {"friendly_name", p.friendly_name},
            {"holders", ports::holders_text(p.holders)},
            {"lock", p.lock == 0 ? "" : std::to_string(p.lock) + " (" + p.lock_file + ")"}};
}

std::string json_entry(const ports::Port &p, const bool *answered) {
    std::string j = "{\"com\":" + (p.com < 0 ? std::string("null") : std::to_string(p.com));
    for (const auto &[name, value] : fields(p)) {
        j += std::string(",\"") + name + "\":";
        if (value.empty())
            j += "null";
        else
            acquisition::append_json_string(j, value);
    }
    if (answered != nullptr)
        j += std::string(",\"qm384\":") + (*answered ? "true" : "false");
    return j + "}";
}

std::string text_entry(const ports::Port &p, const bool *answered) {
    std::string t = p.com < 0 ? std::string("-     ") : "COM" + std::to_string(p.com);
    // Pads the first column to 7 characters: COM3 gets three spaces, COM255 one. Taking the larger
    // size keeps a longer name from being cut.
    t.resize(std::max<std::size_t>(t.size(), 7), ' ');
    for (const auto &[name, value] : fields(p)) {
        // Made a string so that the comparisons below are by text and not by pointer.
        const std::string field = name;
        if (value.empty())
            continue;
        if (field == "device") {
            // Where the device is itself called COM3, the first column already shows it.
            if (value != "COM" + std::to_string(p.com))
                t += value;
        } else if (field == "holders") {
            t += "  held by " + value;
        } else if (field == "lock") {
            t += "  locked by " + value;
        } else {
            t += "  " + value;
        }
    }
    if (answered != nullptr)
        t += *answered ? "  [answers as a QM384]" : "  [no QM384 reply]";
    return t + "\n";
}

void run_list(const ListOptions &l) {
    const std::vector<ports::Port> ports = ports::list_ports(l.root);
    std::string out = l.json ? "[" : "";
    for (const ports::Port &p : ports) {
        bool answered = false;
        if (l.probe)
            answered = answers(p, l.root);
        const bool *probe = l.probe ? &answered : nullptr;
        if (l.json)
            out += (out.size() > 1 ? "," : "") + json_entry(p, probe);
        else
            out += text_entry(p, probe);
    }
    // With no ports JSON output is still a valid empty array; only the text form says that none
    // were found.
    if (l.json)
        out += "]\n";
    else if (ports.empty())
        out = "no serial ports found\n";
    std::cout << out << std::flush;
}

} // namespace

void add_list_command(CLI::App &app) {
    // The callback holds this pointer, which keeps the options alive until the command runs.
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
