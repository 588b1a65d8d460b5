#include "config/converters.h"

#include "acquisition/port_number.h"
#include "config/text_forms.h"
#include "ports/port_list.h"

#include <algorithm>
#include <filesystem>
#include <set>
#include <system_error>

namespace qm384::config {
namespace {

[[noreturn]] void refuse(const std::string &message) {
    throw Error(message);
}

std::string where(const Config &file, const Position &at) {
    return file.path + ":" + std::to_string(at.line) + ":" + std::to_string(at.column);
}

ChosenConverter chosen(const std::string &text, const acquisition::PortArgument &port) {
    ChosenConverter c;
    c.port = text;
    c.argument = port;
    c.device = acquisition::port_device(port);
    c.stable = ports::stable_name("", c.device);
    return c;
}

ChosenConverter chosen_from_file(const Config &file, const Converter &entry,
                                 const acquisition::PortArgument &port) {
    ChosenConverter c = chosen(entry.port, port);
    c.name = entry.name;
    for (const Channel &ch : entry.channels)
        c.named.push_back({ch.number, ch.name, ch.unit, ch.gain, ch.offset, ch.decimals, ch.label});
    c.interval = entry.interval.value_or(file.serve.interval);
    c.timeout_ms = static_cast<std::uint32_t>(
        std::chrono::ceil<std::chrono::milliseconds>(file.serve.timeout).count());
    return c;
}

// Every converter's port is checked, not only the ones chosen, as the file is checked whole.
std::vector<acquisition::PortArgument> file_ports(const Config &file) {
    std::vector<acquisition::PortArgument> ports;
    for (const Converter &conv : file.converters) {
        const std::optional<acquisition::PortArgument> p = acquisition::parse_port(conv.port);
        if (!p)
            refuse(where(file, conv.table) + ": converter \"" + conv.name + "\": not a port: \"" +
                   conv.port + "\" (" + acquisition::port_forms() + ")");
        ports.push_back(*p);
    }
    return ports;
}

// The file's converter that the text names, by name or by port, or nullptr.
const Converter *picked(const Config &file, const std::vector<acquisition::PortArgument> &ports,
                        const std::string &text) {
    const Converter *found = find_converter(file, text);
    const std::optional<acquisition::PortArgument> port = acquisition::parse_port(text);
    for (std::size_t k = 0; found == nullptr && port && k < ports.size(); ++k) {
        if (same_port(ports[k], *port))
            found = &file.converters[k];
    }
    return found;
}

// NAME of --name PORT=NAME for the port `text` stands for, or "".
std::string given_name(const ManyChoice &choice, const std::string &text,
                       const acquisition::PortArgument &port) {
    for (const std::string &n : choice.names) {
        const std::size_t eq = n.rfind('=');
        const std::string key = n.substr(0, eq);
        const std::optional<acquisition::PortArgument> other = acquisition::parse_port(key);
        if (key == text || (other && same_port(*other, port)))
            return n.substr(eq + 1);
    }
    return "";
}

std::vector<ChosenConverter> from_command_line(const ManyChoice &choice) {
    std::vector<ChosenConverter> found;
    for (const std::string &text : choice.ports) {
        const std::optional<acquisition::PortArgument> port = acquisition::parse_port(text);
        if (!port)
            refuse("-p " + text + ": " + acquisition::check_port_text(text));
        for (const ChosenConverter &earlier : found) {
            if (same_port(earlier.argument, *port))
                refuse("-p " + text + " is the port of -p " + earlier.port +
                       " again: each converter once");
        }
        ChosenConverter c = chosen(text, *port);
        c.name = given_name(choice, text, *port);
        if (c.name.empty())
            c.name = default_converter_name(*port);
        found.push_back(std::move(c));
    }
    for (const std::string &n : choice.names) {
        const std::size_t eq = n.rfind('=');
        if (eq == std::string::npos || eq == 0)
            refuse("--name " + n + ": expected PORT=NAME, such as --name 3=bench-a");
        const std::string key = n.substr(0, eq);
        const std::optional<acquisition::PortArgument> port = acquisition::parse_port(key);
        const bool given = std::any_of(found.begin(), found.end(), [&](const ChosenConverter &c) {
            return c.port == key || (port && same_port(*port, c.argument));
        });
        if (!given)
            refuse("--name " + n + ": no -p gives the port " + key);
    }
    return found;
}

std::vector<ChosenConverter> from_file(const ManyChoice &choice, const Config &file) {
    if (!choice.names.empty())
        refuse("--name is for -p ports: with --config the converters' names are the file's");
    const std::vector<acquisition::PortArgument> ports = file_ports(file);
    // Every converter of the file, or those -p picks, in the order of -p.
    std::vector<std::size_t> picks;
    for (const std::string &text : choice.ports) {
        const Converter *entry = picked(file, ports, text);
        if (entry == nullptr)
            refuse(file.path + ": no [[converter]] has the port or name " + text);
        const std::size_t k = static_cast<std::size_t>(entry - file.converters.data());
        if (std::find(picks.begin(), picks.end(), k) != picks.end())
            refuse("-p " + text + " picks converter \"" + entry->name + "\" again");
        picks.push_back(k);
    }
    if (choice.ports.empty()) {
        for (std::size_t k = 0; k < file.converters.size(); ++k)
            picks.push_back(k);
    }
    if (picks.empty())
        refuse(file.path + ": no [[converter]] to serve; add one, or give -p");
    std::vector<ChosenConverter> found;
    for (const std::size_t k : picks)
        found.push_back(chosen_from_file(file, file.converters[k], ports[k]));
    // Two entries of one port would fight over the device.
    for (std::size_t a = 0; a < picks.size(); ++a) {
        for (std::size_t b = a + 1; b < picks.size(); ++b) {
            if (same_port(ports[picks[a]], ports[picks[b]]))
                refuse(where(file, file.converters[picks[b]].table) + ": converter \"" +
                       found[b].name + "\" has the port of \"" + found[a].name + "\"");
        }
    }
    return found;
}

} // namespace

OneChoice choose_converter(const std::string &port_text, const Config *file) {
    const std::optional<acquisition::PortArgument> port = acquisition::parse_port(port_text);
    if (file == nullptr) {
        if (!port)
            refuse(acquisition::check_port_text(port_text));
        OneChoice one{chosen(port_text, *port), std::nullopt};
        one.converter.name = default_converter_name(*port);
        return one;
    }
    const std::vector<acquisition::PortArgument> ports = file_ports(*file);
    const Converter *entry = picked(*file, ports, port_text);
    if (entry == nullptr) {
        std::string known;
        for (const Converter &conv : file->converters)
            known += (known.empty() ? "" : ", ") + conv.name + " (port " + conv.port + ")";
        refuse(file->path + ": no [[converter]] has the port or name " + port_text +
               (known.empty() ? " (it has none)" : " (" + known + ")"));
    }
    const std::size_t k = static_cast<std::size_t>(entry - file->converters.data());
    return {chosen_from_file(*file, *entry, ports[k]), *entry};
}

std::vector<ChosenConverter> choose_converters(const ManyChoice &choice, const Config *file) {
    std::vector<ChosenConverter> found =
        file == nullptr ? from_command_line(choice) : from_file(choice, *file);
    std::set<std::string> names;
    for (ChosenConverter &c : found) {
        if (!converter_name_form(c.name))
            refuse("converter name \"" + c.name + "\": a name is 1 to 32 of a-z, 0-9, '_' and '-'");
        if (!names.insert(c.name).second)
            refuse("two converters are named \"" + c.name +
                   "\": give each its own with --name PORT=NAME");
        if (choice.interval)
            c.interval = *choice.interval;
        if (choice.timeout_ms)
            c.timeout_ms = *choice.timeout_ms;
    }
    return found;
}

std::string default_converter_name(const acquisition::PortArgument &port) {
    if (port.path.empty())
        return "com" + std::to_string(port.number);
    std::error_code ignored;
    const std::filesystem::path device = std::filesystem::canonical(port.path, ignored);
    return converter_name_from(
        (device.empty() ? std::filesystem::path(port.path) : device).filename().string());
}

} // namespace qm384::config
