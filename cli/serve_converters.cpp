#include "cli/serve_converters.h"

#include "acquisition/port_number.h"
#include "cli/configured_port.h"
#include "config/text_forms.h"
#include "ports/port_list.h"

#include <algorithm>
#include <set>

namespace qm384::cli {
namespace {

std::vector<acquisition::NamedChannel> named_channels(const config::Converter &converter) {
    std::vector<acquisition::NamedChannel> named;
    for (const config::Channel &ch : converter.channels)
        named.push_back({ch.number, ch.name, ch.unit, ch.gain, ch.offset, ch.decimals, ch.label});
    return named;
}

service::ConverterInfo info_of(const std::string &text, const acquisition::PortArgument &port) {
    service::ConverterInfo info;
    info.port = text;
    info.device = acquisition::port_device(port);
    info.stable = ports::stable_name("", info.device);
    return info;
}

// NAME of --name PORT=NAME for the port `text` stands for, or "".
std::string given_name(const ConverterChoice &choice, const std::string &text,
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

std::vector<service::ConverterInfo> from_command_line(const ConverterChoice &choice) {
    std::vector<service::ConverterInfo> infos;
    std::vector<acquisition::PortArgument> ports;
    for (const std::string &text : choice.ports) {
        const std::optional<acquisition::PortArgument> port = acquisition::parse_port(text);
        if (!port)
            usage_fail("-p " + text + ": " + acquisition::check_port_text(text));
        for (std::size_t k = 0; k < ports.size(); ++k) {
            if (same_port(ports[k], *port))
                usage_fail("-p " + text + " is the port of -p " + infos[k].port +
                           " again: each converter once");
        }
        service::ConverterInfo info = info_of(text, *port);
        info.name = given_name(choice, text, *port);
        if (info.name.empty())
            info.name = default_converter_name(*port);
        ports.push_back(*port);
        infos.push_back(std::move(info));
    }
    for (const std::string &n : choice.names) {
        const std::size_t eq = n.rfind('=');
        if (eq == std::string::npos || eq == 0)
            usage_fail("--name " + n + ": expected PORT=NAME, such as --name 3=bench-a");
        const std::optional<acquisition::PortArgument> port =
            acquisition::parse_port(n.substr(0, eq));
        bool given = false;
        for (std::size_t k = 0; k < ports.size() && !given; ++k)
            given = infos[k].port == n.substr(0, eq) || (port && same_port(*port, ports[k]));
        if (!given)
            usage_fail("--name " + n + ": no -p gives the port " + n.substr(0, eq));
    }
    return infos;
}

std::string where(const config::Config &file, const config::Position &at) {
    return file.path + ":" + std::to_string(at.line) + ":" + std::to_string(at.column);
}

std::vector<service::ConverterInfo> from_file(const ConverterChoice &choice,
                                              const config::Config &file) {
    if (!choice.names.empty())
        usage_fail("--name is for -p ports: with --config the converters' names are the file's");
    std::vector<acquisition::PortArgument> ports;
    for (const config::Converter &conv : file.converters) {
        const std::optional<acquisition::PortArgument> p = acquisition::parse_port(conv.port);
        if (!p)
            usage_fail(where(file, conv.table) + ": converter \"" + conv.name +
                       "\": not a port: \"" + conv.port + "\" (" + acquisition::port_forms() + ")");
        ports.push_back(*p);
    }
    // Every converter of the file, or those -p picks, in the order of -p.
    std::vector<std::size_t> picked;
    for (const std::string &text : choice.ports) {
        const config::Converter *chosen = config::find_converter(file, text);
        const std::optional<acquisition::PortArgument> port = acquisition::parse_port(text);
        for (std::size_t k = 0; chosen == nullptr && port && k < ports.size(); ++k) {
            if (same_port(ports[k], *port))
                chosen = &file.converters[k];
        }
        if (chosen == nullptr)
            usage_fail(file.path + ": no [[converter]] has the port or name " + text);
        const std::size_t k = static_cast<std::size_t>(chosen - file.converters.data());
        if (std::find(picked.begin(), picked.end(), k) != picked.end())
            usage_fail("-p " + text + " picks converter \"" + chosen->name + "\" again");
        picked.push_back(k);
    }
    if (choice.ports.empty()) {
        for (std::size_t k = 0; k < file.converters.size(); ++k)
            picked.push_back(k);
    }
    if (picked.empty())
        usage_fail(file.path + ": no [[converter]] to serve; add one, or give -p");
    std::vector<service::ConverterInfo> infos;
    for (const std::size_t k : picked) {
        const config::Converter &conv = file.converters[k];
        service::ConverterInfo info = info_of(conv.port, ports[k]);
        info.name = conv.name;
        info.named = named_channels(conv);
        info.interval = conv.interval.value_or(file.serve.interval);
        info.timeout_ms = static_cast<std::uint32_t>(
            std::chrono::ceil<std::chrono::milliseconds>(file.serve.timeout).count());
        infos.push_back(std::move(info));
    }
    // Two entries of one port would fight over the device.
    for (std::size_t a = 0; a < picked.size(); ++a) {
        for (std::size_t b = a + 1; b < picked.size(); ++b) {
            if (same_port(ports[picked[a]], ports[picked[b]]))
                usage_fail(where(file, file.converters[picked[b]].table) + ": converter \"" +
                           infos[b].name + "\" has the port of \"" + infos[a].name + "\"");
        }
    }
    return infos;
}

} // namespace

bool converter_name_allowed(const std::string &name) {
    return config::converter_name_form(name);
}

ConverterSetup choose_converters(const ConverterChoice &choice) {
    ConverterSetup setup;
    std::vector<service::ConverterInfo> infos;
    if (choice.config_path.empty()) {
        infos = from_command_line(choice);
    } else {
        try {
            setup.file = config::load_config(choice.config_path);
        } catch (const config::Error &e) {
            usage_fail(e.what());
        }
        infos = from_file(choice, *setup.file);
    }
    std::set<std::string> names;
    for (service::ConverterInfo &info : infos) {
        if (!converter_name_allowed(info.name))
            usage_fail("converter name \"" + info.name +
                       "\": a name is 1 to 32 of a-z, 0-9, '_' and '-'");
        if (!names.insert(info.name).second)
            usage_fail("two converters are named \"" + info.name +
                       "\": give each its own with --name PORT=NAME");
        if (choice.interval)
            info.interval = *choice.interval;
        if (choice.timeout_ms)
            info.timeout_ms = *choice.timeout_ms;
        const std::optional<acquisition::PortArgument> port = acquisition::parse_port(info.port);
        std::string label = acquisition::port_label(*port);
        setup.converters.push_back(
            std::make_unique<service::Converter>(std::move(info), std::move(label)));
    }
    return setup;
}

} // namespace qm384::cli
