#include "config/config.h"

#include "acquisition/durations.h"
#include "acquisition/port_number.h"
#include "config/checker.h"
#include "config/read_alarm.h"
#include "config/sha256.h"
#include "config/text_forms.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <map>
#include <regex>
#include <set>
#include <sstream>

namespace qm384::config {
namespace {

// Bigger files are not configurations; reading one whole would take what memory it asks.
constexpr std::uintmax_t largest_file = 1u << 20;
// Every raw value a converter can send, as the signed and the unsigned reading of its bits.
constexpr double lowest_raw = -32768, highest_raw = 65535;
// Keys and columns the outputs already give beside the named channels.
const std::set<std::string> reserved_names = {
#include "config/output_keys.inc"
};

// HOST:PORT; the host without the brackets of an IPv6 literal goes to `host`.
std::string listen_text(const Checker &c, const toml::node &node, const char *port,
                        std::string *host = nullptr) {
    const std::string text = c.text(node, "listen");
    if (!listen_form(text))
        c.fail(node.source(), std::string("listen must be HOST:PORT, such as 127.0.0.1:") + port +
                                  " or [::1]:" + port);
    if (host != nullptr) {
        *host = text.substr(0, text.rfind(':'));
        if (!host->empty() && host->front() == '[')
            *host = host->substr(1, host->size() - 2);
    }
    return text;
}

Keep read_keep(const Checker &c, const toml::table &t) {
    c.known_keys(t, {"raw", "second", "minute", "hour"}, "[serve.keep]");
    Keep k;
    const std::pair<const char *, std::optional<std::chrono::seconds> *> tiers[] = {
        {"raw", &k.raw}, {"second", &k.second}, {"minute", &k.minute}, {"hour", &k.hour}};
    for (const auto &[key, value] : tiers)
        if (const toml::node *n = t.get(key)) {
            const std::string why = parse_keep(c.text(*n, key), *value);
            if (!why.empty())
                c.fail(n->source(), std::string(key) + ": " + why);
        }
    return k;
}

Serve read_serve(const Checker &c, const toml::table &t) {
    c.known_keys(t,
                 {"listen", "interval", "timeout", "record_dir", "token_file", "tls_cert",
                  "tls_key", "node", "history", "keep"},
                 "[serve]");
    Serve s;
    if (const toml::node *n = t.get("listen"))
        s.listen = listen_text(c, *n, "8384");
    if (const toml::node *n = t.get("interval"))
        s.interval = c.duration(*n, "interval");
    if (const toml::node *n = t.get("timeout"))
        s.timeout = c.duration(*n, "timeout");
    if (const toml::node *n = t.get("record_dir"))
        s.record_dir = c.file(*n, "record_dir");
    if (const toml::node *n = t.get("token_file"))
        s.token_file = c.file(*n, "token_file");
    if (const toml::node *n = t.get("tls_cert"))
        s.tls_cert = c.file(*n, "tls_cert");
    if (const toml::node *n = t.get("tls_key"))
        s.tls_key = c.file(*n, "tls_key");
    if (s.tls_cert.empty() != s.tls_key.empty()) {
        const char *given = s.tls_cert.empty() ? "tls_key" : "tls_cert";
        c.fail(t.get(given)->source(), "[serve] takes tls_cert and tls_key together, or neither");
    }
    if (const toml::node *n = t.get("node")) {
        s.node = c.text(*n, "node");
        if (!converter_name_form(s.node))
            c.fail(n->source(), "node \"" + s.node + "\" must match [a-z0-9_-]{1,32}");
    }
    if (const toml::node *n = t.get("history"))
        s.history = c.text(*n, "history");
    if (const toml::node *n = t.get("keep"))
        s.keep = read_keep(c, c.table(*n, "keep"));
    return s;
}

std::array<double, 2> two_numbers(const Checker &c, const toml::node &node,
                                  const std::string &what) {
    const toml::array *a = node.as_array();
    // as_array() gives null for anything but an array, so a plain number ends here too. After the
    // size test both get() calls below have an element, and number() checks each one's type.
    if (a == nullptr || a->size() != 2)
        c.fail(node.source(), what + " must be two numbers, as in [400, 2000]");
    return {c.number(*a->get(0), what), c.number(*a->get(1), what)};
}

// A line whose value at the ends of the raw range is finite is finite between them.
void finite_values(const Checker &c, const toml::node &node, const Channel &ch,
                   const std::string &what) {
    for (const double raw : {lowest_raw, highest_raw}) {
        if (!std::isfinite(ch.gain * raw + ch.offset))
            c.fail(node.source(), what + " gives no finite value for raw " +
                                      std::to_string(static_cast<int>(raw)));
    }
}

void read_scale(const Checker &c, const toml::node &node, Channel &ch) {
    const toml::table &t = c.table(node, "scale");
    c.known_keys(t, {"gain", "offset"}, "scale");
    const toml::node *gain = t.get("gain");
    if (gain == nullptr)
        c.fail(node.source(), "scale needs a gain (value = gain * raw + offset)");
    ch.gain = c.number(*gain, "gain");
    if (ch.gain == 0.0)
        c.fail(gain->source(), "a gain of 0 gives the same value for every reading");
    if (const toml::node *offset = t.get("offset"))
        ch.offset = c.number(*offset, "offset");
    finite_values(c, node, ch, "the scale");
}

void read_calibration(const Checker &c, const toml::node &node, Channel &ch) {
    const toml::table &t = c.table(node, "calibration");
    c.known_keys(t, {"raw", "value"}, "calibration");
    const toml::node *raw = t.get("raw");
    const toml::node *value = t.get("value");
    if (raw == nullptr || value == nullptr)
        c.fail(node.source(), "calibration needs raw = [r1, r2] and value = [v1, v2]");
    Calibration cal{two_numbers(c, *raw, "raw"), two_numbers(c, *value, "value")};
    if (cal.raw[0] == cal.raw[1])
        c.fail(raw->source(), "the two raw points are equal: they give no line");
    ch.gain = (cal.value[1] - cal.value[0]) / (cal.raw[1] - cal.raw[0]);
    ch.offset = cal.value[0] - ch.gain * cal.raw[0];
    if (ch.gain == 0.0)
        c.fail(value->source(), "the two values are equal: every reading would give the same");
    finite_values(c, node, ch, "the calibration");
    ch.calibration = cal;
}

Channel read_channel(const Checker &c, const toml::key &key, const toml::node &node) {
    const std::string k(key.str());
    if (k.size() != 1 || k[0] < '1' || k[0] > '8')
        c.fail(key.source(), "channel \"" + k + "\": channels are \"1\" to \"8\"");
    const toml::table &t = c.table(node, "channel " + k);
    c.known_keys(t, {"name", "unit", "scale", "calibration", "decimals", "label"}, "channel " + k);
    Channel ch;
    ch.number = static_cast<std::uint8_t>(k[0] - '0');
    ch.table = position_of(node.source());
    const toml::node *name = t.get("name");
    if (name == nullptr)
        c.fail(node.source(), "channel " + k + " needs a name");
    ch.name = c.text(*name, "name");
    if (!channel_name_form(ch.name))
        c.fail(name->source(), "channel name \"" + ch.name + "\" must match [a-z][a-z0-9_]{0,31}");
    if (reserved_names.count(ch.name) != 0)
        c.fail(name->source(), "channel name \"" + ch.name +
                                   "\" is taken: the outputs already have a key or column of "
                                   "that name");
    if (const toml::node *unit = t.get("unit")) {
        ch.unit = c.text(*unit, "unit");
        for (const char u : ch.unit) {
            if (static_cast<unsigned char>(u) < 0x20 || u == ',' || u == '"' || u == '\\' ||
                u == '[' || u == ']' || u == '=')
                c.fail(unit->source(), "unit \"" + ch.unit +
                                           "\" must not hold control characters, commas, "
                                           "quotes, backslashes, brackets or =");
        }
        if (ch.unit.size() > 16)
            c.fail(unit->source(), "unit \"" + ch.unit + "\" is longer than 16 bytes");
    }
    const toml::node *scale = t.get("scale");
    const toml::node *calibration = t.get("calibration");
    if (scale != nullptr && calibration != nullptr)
        c.fail(calibration->source(), "channel " + k + " has both scale and calibration: keep one");
    if (scale != nullptr) {
        read_scale(c, *scale, ch);
        ch.scale_at = span_of(t.find("scale")->first, *scale);
    }
    if (calibration != nullptr) {
        read_calibration(c, *calibration, ch);
        ch.scale_at = span_of(t.find("calibration")->first, *calibration);
    }
    if (const toml::node *label = t.get("label")) {
        ch.label = c.text(*label, "label");
        for (const char u : ch.label)
            if (static_cast<unsigned char>(u) < 0x20 || u == 0x7F)
                c.fail(label->source(), "label must not hold control characters");
    }
    if (const toml::node *decimals = t.get("decimals")) {
        const std::int64_t d = c.integer(*decimals, "decimals");
        if (d < 0 || d > 9)
            c.fail(decimals->source(), "decimals must be 0 to 9");
        ch.decimals = static_cast<int>(d);
    }
    return ch;
}

Converter read_converter(const Checker &c, const toml::node &node) {
    const toml::table &t = c.table(node, "converter");
    c.known_keys(t, {"name", "port", "interval", "channels", "modbus_unit"}, "[[converter]]");
    Converter conv;
    conv.table = position_of(node.source());
    const toml::node *name = t.get("name");
    if (name == nullptr)
        c.fail(node.source(), "[[converter]] needs a name");
    conv.name = c.text(*name, "name");
    if (!converter_name_form(conv.name))
        c.fail(name->source(), "converter name \"" + conv.name + "\" must match [a-z0-9_-]{1,32}");
    const toml::node *port = t.get("port");
    if (port == nullptr)
        c.fail(node.source(), "converter \"" + conv.name + "\" needs a port");
    if (port->is_integer()) {
        const std::int64_t n = port->as_integer()->get();
        if (n < 0 || n > 255)
            c.fail(port->source(), "port must be a COM number 0 to 255, \"COM3\" or a device path");
        conv.port = std::to_string(n);
    } else if (port->is_string() && !port->as_string()->get().empty()) {
        conv.port = port->as_string()->get();
        // Anything but N or COMN is a device path, from the file's folder as its other paths.
        if (!acquisition::numbered_form(conv.port))
            conv.port = c.file(*port, "port");
    } else {
        c.fail(port->source(), "port must be a COM number 0 to 255, \"COM3\" or a device path");
    }
    if (const toml::node *interval = t.get("interval"))
        conv.interval = c.duration(*interval, "interval");
    if (const toml::node *unit = t.get("modbus_unit")) {
        const std::int64_t u = c.integer(*unit, "modbus_unit");
        if (u < 1 || u > 247)
            c.fail(unit->source(), "modbus_unit must be 1 to 247");
        conv.modbus_unit = static_cast<std::uint8_t>(u);
    }
    if (const toml::node *channels = t.get("channels")) {
        const toml::table &ct = c.table(*channels, "channels");
        std::set<std::string> names;
        for (auto &&[key, ch_node] : ct) {
            Channel ch = read_channel(c, key, ch_node);
            if (!names.insert(ch.name).second)
                c.fail(ch_node.as_table()->get("name")->source(),
                       "channel name \"" + ch.name + "\" is used twice in converter \"" +
                           conv.name + "\"");
            conv.channels.push_back(std::move(ch));
        }
        std::sort(conv.channels.begin(), conv.channels.end(),
                  [](const Channel &a, const Channel &b) { return a.number < b.number; });
    }
    return conv;
}

Mqtt read_mqtt(const Checker &c, const toml::node &node) {
    const toml::table &t = c.table(node, "mqtt");
    c.known_keys(t,
                 {"url", "username", "password_file", "ca_file", "topic_prefix", "interval",
                  "discovery_prefix"},
                 "[mqtt]");
    Mqtt m;
    const toml::node *url = t.get("url");
    if (url == nullptr)
        c.fail(node.source(), "[mqtt] needs a url, as in mqtts://broker.lan:8883");
    m.url = c.text(*url, "url");
    // Checked first: the other message must not be the first to show a password.
    if (url_has_credentials(m.url))
        c.fail(url->source(), "url must not hold a user or password: give them as username "
                              "and password_file");
    if (!mqtt_url_form(m.url))
        c.fail(url->source(), "url must be mqtt://HOST[:PORT] or mqtts://HOST[:PORT]");
    if (const toml::node *n = t.get("username"))
        m.username = c.text(*n, "username");
    if (const toml::node *n = t.get("password_file"))
        m.password_file = c.file(*n, "password_file");
    if (const toml::node *n = t.get("ca_file"))
        m.ca_file = c.file(*n, "ca_file");
    if (const toml::node *n = t.get("topic_prefix")) {
        m.topic_prefix = c.text(*n, "topic_prefix");
        if (!topic_form(m.topic_prefix))
            c.fail(n->source(), "topic_prefix must be a topic without spaces, + or #");
    }
    if (const toml::node *n = t.get("interval"))
        m.interval = c.duration(*n, "interval");
    if (const toml::node *n = t.get("discovery_prefix")) {
        m.discovery_prefix = c.text(*n, "discovery_prefix");
        if (!m.discovery_prefix.empty() && !topic_form(m.discovery_prefix))
            c.fail(n->source(), "discovery_prefix must be a topic without spaces, + or #, or \"\"");
    }
    return m;
}

Modbus read_modbus(const Checker &c, const toml::node &node) {
    const toml::table &t = c.table(node, "modbus");
    c.known_keys(t, {"listen", "allow", "allow_ack", "word_order"}, "[modbus]");
    Modbus m;
    std::string host = "127.0.0.1";
    const toml::node *listen = t.get("listen");
    if (listen != nullptr)
        m.listen = listen_text(c, *listen, "1502", &host);
    if (const toml::node *allow = t.get("allow")) {
        const toml::array *list = allow->as_array();
        if (list == nullptr)
            c.fail(allow->source(), "allow must be a list of client networks, as in "
                                    "[\"192.168.1.0/24\"]");
        for (const toml::node &item : *list) {
            const std::optional<Network> n =
                item.is_string() ? parse_network(item.as_string()->get()) : std::nullopt;
            if (!n)
                c.fail(allow->source(),
                       "allow: " +
                           (item.is_string() ? "\"" + item.as_string()->get() + "\""
                                             : std::string("a value")) +
                           " is not a network (an address, or address/prefix as "
                           "in 192.168.1.0/24)");
            m.allow.push_back(*n);
        }
    }
    if (const toml::node *n = t.get("allow_ack"))
        m.allow_ack = c.boolean(*n, "allow_ack");
    if (const toml::node *n = t.get("word_order")) {
        const std::string order = c.text(*n, "word_order");
        if (order != "high_first" && order != "low_first")
            c.fail(n->source(), "word_order must be \"high_first\" or \"low_first\"");
        m.word_order = order == "low_first" ? WordOrder::low_first : WordOrder::high_first;
    }
    // Modbus has no login: whoever reaches the port reads, so others need naming.
    const std::optional<Network> address = parse_network(host);
    const bool loopback = host == "localhost" || (address && is_loopback(*address));
    if (!loopback && m.allow.empty())
        c.fail(listen->source(), "[modbus] listen \"" + m.listen +
                                     "\" lets other machines in, and Modbus has no login: "
                                     "name the client networks that may read, as in allow = "
                                     "[\"192.168.1.0/24\"]");
    return m;
}

// Each converter's unit id: as given, else its place in the file (none beyond 247); no two
// alike. Places differ, so of two alike at least one was given: that one is at fault.
void give_modbus_units(const Checker &c, const toml::array &tables, Config &config) {
    std::vector<Converter> &all = config.converters;
    for (std::size_t k = 0; k < all.size() && k < 247; ++k) {
        if (all[k].modbus_unit == 0)
            all[k].modbus_unit = static_cast<std::uint8_t>(k + 1);
    }
    for (std::size_t k = 0; k < all.size(); ++k) {
        for (std::size_t j = 0; j < k; ++j) {
            if (all[j].modbus_unit != all[k].modbus_unit || all[k].modbus_unit == 0)
                continue;
            const toml::node *later = tables.get(k)->as_table()->get("modbus_unit");
            const toml::node *said = later ? later : tables.get(j)->as_table()->get("modbus_unit");
            c.fail(said->source(), "modbus_unit " + std::to_string(all[k].modbus_unit) +
                                       " is also converter \"" + all[later ? j : k].name +
                                       "\"'s: each converter needs a unit id of its own (by "
                                       "default its place in the file, from 1)");
        }
    }
}

} // namespace

std::string parse_keep(const std::string &text, std::optional<std::chrono::seconds> &out) {
    if (text == "forever") {
        out.reset();
        return "";
    }
    static const std::regex form("([0-9]{1,6})(s|m|h|d|w|y)");
    std::smatch m;
    if (!std::regex_match(text, m, form) || std::stol(m[1].str()) == 0)
        return "not a keep time: \"" + text +
               "\" (a whole number with s, m, h, d, w or y, as in 30d; or forever)";
    static const std::map<std::string, long> unit_s = {
        {"s", 1}, {"m", 60}, {"h", 3600}, {"d", 86400}, {"w", 604800}, {"y", 31536000}};
    out = std::chrono::seconds(std::stol(m[1].str()) * unit_s.at(m[2].str()));
    return "";
}

Config parse_config(const std::string &text, const std::string &path) {
    const Checker c(path);
    toml::table root;
    try {
        root = toml::parse(text, path);
    } catch (const toml::parse_error &e) {
        c.fail(e.source(), std::string(e.description()));
    }
    Config config;
    config.path = path;
    config.text = text;
    config.sha256 = sha256_hex(text);
    c.known_keys(root, {"serve", "converter", "mqtt", "alarm", "modbus"}, "the file");
    if (const toml::node *serve = root.get("serve"))
        config.serve = read_serve(c, c.table(*serve, "serve"));
    if (const toml::node *converters = root.get("converter")) {
        if (!converters->is_array_of_tables())
            c.fail(converters->source(), "converters are [[converter]] tables");
        std::set<std::string> names;
        for (const toml::node &node : *converters->as_array()) {
            Converter conv = read_converter(c, node);
            if (!names.insert(conv.name).second)
                c.fail(node.as_table()->get("name")->source(),
                       "converter name \"" + conv.name + "\" is used twice");
            config.converters.push_back(std::move(conv));
        }
        give_modbus_units(c, *converters->as_array(), config);
    }
    if (const toml::node *mqtt = root.get("mqtt"))
        config.mqtt = read_mqtt(c, *mqtt);
    if (const toml::node *modbus = root.get("modbus"))
        config.modbus = read_modbus(c, *modbus);
    if (const toml::node *alarms = root.get("alarm")) {
        if (!alarms->is_array_of_tables())
            c.fail(alarms->source(), "alarms are [[alarm]] tables");
        std::set<std::string> names;
        for (const toml::node &node : *alarms->as_array()) {
            Alarm alarm = read_alarm(c, node, config.converters);
            if (!names.insert(alarm.name).second)
                c.fail(node.as_table()->get("name")->source(),
                       "alarm name \"" + alarm.name + "\" is used twice");
            config.alarms.push_back(std::move(alarm));
        }
    }
    return config;
}

Config load_config(const std::string &path) {
    // A device, FIFO or folder is no configuration: reading one would never end or end empty.
    std::error_code e;
    const std::filesystem::file_status status = std::filesystem::status(path, e);
    if (!e && std::filesystem::exists(status) && !std::filesystem::is_regular_file(status))
        throw Error(path + ": not a regular file");
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw Error(path + ": cannot read the configuration file: " + std::strerror(errno));
    std::string bytes(largest_file + 1, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    if (bytes.size() > largest_file)
        throw Error(path + ": larger than " + std::to_string(largest_file >> 20) +
                    " MiB: not a configuration file");
    return parse_config(bytes, path);
}

const Converter *find_converter(const Config &config, const std::string &name) {
    // By reference, since the address is returned: it points into config and holds only as long as
    // config lives and its converters are not changed.
    for (const Converter &c : config.converters) {
        if (c.name == name)
            return &c;
    }
    return nullptr;
}

const Channel *find_channel(const Converter &converter, std::uint8_t number) {
    // Same rule as in find_converter: the pointer is into the converter's own list, and null means
    // that the channel is not configured.
    for (const Channel &ch : converter.channels) {
        if (ch.number == number)
            return &ch;
    }
    return nullptr;
}

} // namespace qm384::config
