#include "service/mqtt/messages.h"

#include "acquisition/reading_fields.h"
#include "acquisition/sample_format.h"

#include <algorithm>

namespace qm384::service::mqtt {
namespace {

const acquisition::NamedChannel *named_channel(const std::vector<acquisition::NamedChannel> &named,
                                               unsigned ch) {
    for (const acquisition::NamedChannel &n : named)
        if (n.channel == ch)
            return &n;
    return nullptr;
}

// "key":"value", after a comma unless it is the object's first.
void field(std::string &out, const char *key, const std::string &value) {
    out += out.size() > 1 ? ",\"" : "\"";
    out += key;
    out += "\":";
    acquisition::append_json_string(out, value);
}

// Units Home Assistant has a device class for, as it spells them.
struct UnitClass {
    const char *unit;
    const char *device_class;
};
constexpr UnitClass unit_classes[] = {
    {"V", "voltage"},     {"mV", "voltage"},    {"kV", "voltage"},        {"µV", "voltage"},
    {"A", "current"},     {"mA", "current"},    {"°C", "temperature"},    {"°F", "temperature"},
    {"K", "temperature"}, {"Pa", "pressure"},   {"kPa", "pressure"},      {"hPa", "pressure"},
    {"MPa", "pressure"},  {"bar", "pressure"},  {"mbar", "pressure"},     {"cbar", "pressure"},
    {"psi", "pressure"},  {"mmHg", "pressure"}, {"inHg", "pressure"},     {"W", "power"},
    {"kW", "power"},      {"MW", "power"},      {"VA", "apparent_power"}, {"Hz", "frequency"},
    {"kHz", "frequency"}, {"MHz", "frequency"}, {"GHz", "frequency"},     {"lx", "illuminance"},
    {"mm", "distance"},   {"cm", "distance"},   {"m", "distance"},        {"km", "distance"},
};

// A few publications without a new state, in whole seconds as Home Assistant takes them.
long long expire_after_s(std::chrono::nanoseconds publish_interval,
                         std::chrono::nanoseconds interval) {
    const auto period = std::max(publish_interval, interval);
    const auto few = std::chrono::ceil<std::chrono::seconds>(3 * period).count();
    return std::max<long long>(few, 3);
}

// {"key":"value"}
std::string object(const char *key, const std::string &value) {
    std::string out = "{";
    field(out, key, value);
    return out + '}';
}

} // namespace

std::optional<BrokerAddress> broker_address(const std::string &url) {
    BrokerAddress a;
    a.tls = url.compare(0, 8, "mqtts://") == 0;
    std::string rest = url.substr(a.tls ? 8 : 7);
    if (!rest.empty() && rest.back() == '/')
        rest.pop_back();
    // A port follows the last colon, unless that colon is inside an IPv6 address.
    const std::size_t colon = rest.rfind(':');
    const bool bracketed = !rest.empty() && rest.front() == '[';
    const bool port_given = colon != std::string::npos &&
                            (bracketed ? colon > rest.find(']') : rest.find(':') == colon);
    a.port = a.tls ? 8883 : 1883;
    if (port_given) {
        const std::string digits = rest.substr(colon + 1);
        if (digits.empty() || digits.size() > 5 ||
            digits.find_first_not_of("0123456789") != std::string::npos)
            return std::nullopt;
        a.port = std::stoi(digits);
        if (a.port < 1 || a.port > 65535)
            return std::nullopt;
        rest.resize(colon);
    }
    if (bracketed && rest.size() > 1 && rest.back() == ']')
        rest = rest.substr(1, rest.size() - 2);
    a.host = rest;
    return a;
}

std::string service_topic(const Names &names) {
    return names.topic_prefix + '/' + names.node + "/status";
}

std::string availability_topic(const Names &names, const std::string &converter) {
    return names.topic_prefix + '/' + names.node + '/' + converter + "/availability";
}

std::string state_topic(const Names &names, const std::string &converter) {
    return names.topic_prefix + '/' + names.node + '/' + converter + "/state";
}

std::string discovery_status_topic(const Names &names) {
    return names.discovery_prefix + "/status";
}

std::string state_payload(const DeviceStatus &status,
                          const std::vector<acquisition::NamedChannel> &named) {
    acquisition::Sample latest;
    latest.time = status.latest_time;
    latest.values = status.latest;
    char separator = '{';
    std::string out;
    acquisition::for_each_field({}, named, [&](const acquisition::ReadingField &f) {
        using acquisition::Field;
        if (f.kind != Field::time && f.kind != Field::raw && f.kind != Field::named)
            return;
        out += separator;
        acquisition::append_json_field(out, f, latest);
        separator = ',';
    });
    return out + '}';
}

std::string alarm_topic(const Names &names, const std::string &alarm) {
    return names.topic_prefix + '/' + names.node + "/alarm/" + alarm;
}

std::string alarm_ack_topic(const Names &names, const std::string &alarm) {
    return alarm_topic(names, alarm) + "/ack";
}

std::string acked_alarm(const Names &names, const std::string &topic) {
    const std::string head = alarm_topic(names, ""), tail = "/ack";
    if (topic.size() <= head.size() + tail.size() || topic.compare(0, head.size(), head) != 0 ||
        topic.compare(topic.size() - tail.size(), tail.size(), tail) != 0)
        return {};
    const std::string name = topic.substr(head.size(), topic.size() - head.size() - tail.size());
    return name.find('/') == std::string::npos ? name : std::string();
}

bool available(const DeviceStatus &status, const MqttConverter &converter,
               std::chrono::system_clock::time_point now) {
    if (!status.connected)
        return false;
    if (status.consecutive_failures == 0)
        return true;
    return status.has_latest &&
           now - status.latest_time <= converter.timeout + 2 * converter.interval;
}

std::string device_class(const std::string &unit) {
    for (const UnitClass &u : unit_classes)
        if (unit == u.unit)
            return u.device_class;
    return "";
}

std::vector<Message> discovery_configs(const Names &names, const MqttConverter &converter,
                                       std::chrono::nanoseconds publish_interval) {
    std::vector<Message> out;
    if (names.discovery_prefix.empty())
        return out;
    const std::string device_id = "qm384_" + names.node + '_' + converter.name;
    std::string device = "{";
    device += "\"identifiers\":[";
    acquisition::append_json_string(device,
                                    converter.identity.empty() ? device_id : converter.identity);
    device += ']';
    field(device, "name", converter.name + " (" + names.node + ')');
    field(device, "manufacturer", "qm384");
    field(device, "model", "QM384");
    device += '}';
    const std::string availability = "[" + object("topic", service_topic(names)) + "," +
                                     object("topic", availability_topic(names, converter.name)) +
                                     "]";
    for (unsigned ch = 1; ch <= 8; ++ch) {
        const acquisition::NamedChannel *n = named_channel(converter.named, ch);
        const std::string key = n ? n->name : "ch" + std::to_string(ch);
        const std::string unit = n ? n->unit : std::string(acquisition::raw_unit);
        const std::string id = device_id + '_' + key;
        std::string config = "{";
        field(config, "name", n && !n->label.empty() ? n->label : key);
        field(config, "unique_id", id);
        config += ",\"device\":" + device;
        field(config, "state_topic", state_topic(names, converter.name));
        field(config, "value_template", "{{ value_json." + key + " }}");
        if (!unit.empty())
            field(config, "unit_of_measurement", unit);
        if (const std::string kind = device_class(unit); !kind.empty())
            field(config, "device_class", kind);
        field(config, "state_class", "measurement");
        config += ",\"suggested_display_precision\":" + std::to_string(n ? n->decimals : 0);
        config += ",\"expire_after\":" +
                  std::to_string(expire_after_s(publish_interval, converter.interval));
        config += ",\"availability\":" + availability;
        field(config, "availability_mode", "all");
        config += '}';
        out.push_back({names.discovery_prefix + "/sensor/" + id + "/config", std::move(config)});
    }
    for (const std::string &alarm : converter.alarms) {
        const std::string id = "qm384_" + names.node + "_alarm_" + alarm;
        std::string sensor = "{";
        field(sensor, "name", alarm);
        field(sensor, "unique_id", id);
        sensor += ",\"device\":" + device;
        field(sensor, "state_topic", alarm_topic(names, alarm));
        field(sensor, "value_template",
              "{{ 'ON' if value_json.state in ['active', 'latched'] else 'OFF' }}");
        field(sensor, "json_attributes_topic", alarm_topic(names, alarm));
        field(sensor, "device_class", "problem");
        sensor += ",\"availability\":[" + object("topic", service_topic(names)) + "]}";
        out.push_back(
            {names.discovery_prefix + "/binary_sensor/" + id + "/config", std::move(sensor)});
        std::string button = "{";
        field(button, "name", alarm + " acknowledge");
        field(button, "unique_id", id + "_ack");
        button += ",\"device\":" + device;
        field(button, "command_topic", alarm_ack_topic(names, alarm));
        field(button, "payload_press", "ack");
        button += ",\"availability\":[" + object("topic", service_topic(names)) + "]}";
        out.push_back(
            {names.discovery_prefix + "/button/" + id + "_ack/config", std::move(button)});
    }
    return out;
}

} // namespace qm384::service::mqtt
