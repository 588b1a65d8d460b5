// The runtime file's text, the same on every platform but for the device id's name.
#include "attach/runtime_file.h"

#include "attach/json_depth.h"

#include "acquisition/sample_format.h"

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include <cmath>
#include <cstdio>
#include <sstream>

namespace qm384::attach {
namespace {

#ifdef _WIN32
constexpr char device_id_field[] = "com";
#else
constexpr char device_id_field[] = "rdev";
#endif

void field(std::string &out, const char *name, const std::string &value) {
    out += '"';
    out += name;
    out += "\":";
    acquisition::append_json_string(out, value);
}

std::string seconds_text(std::chrono::nanoseconds d) {
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", static_cast<double>(d.count()) / 1e9);
    return text;
}

} // namespace

std::string runtime_json(const RuntimeInfo &info) {
    std::string out = "{\"pid\":" + std::to_string(info.pid) + ",";
    field(out, "url", info.url);
    out += ",";
    field(out, "token", info.token);
    if (!info.certificate.empty()) {
        out += ",";
        field(out, "certificate", info.certificate);
    }
    out += ",\"converters\":[";
    for (const RuntimeConverter &c : info.converters) {
        out += &c == &info.converters.front() ? "{" : ",{";
        field(out, "name", c.name);
        out += ",";
        field(out, "port", c.port);
        out += ",";
        field(out, "device", c.device);
        out += ",\"" + std::string(device_id_field) + "\":" + std::to_string(c.device_id) + ",";
        field(out, "stable", c.stable);
        out += ",\"interval_s\":" + seconds_text(c.interval) +
               ",\"timeout_ms\":" + std::to_string(c.timeout_ms) + "}";
    }
    return out + "]}\n";
}

std::optional<RuntimeInfo> parse_runtime_json(const std::string &text) {
    namespace pt = boost::property_tree;
    pt::ptree tree;
    if (!attach::json_depth_within(text))
        return std::nullopt;
    try {
        std::istringstream in(text);
        pt::read_json(in, tree);
        RuntimeInfo info;
        info.pid = tree.get<std::int64_t>("pid");
        info.url = tree.get<std::string>("url");
        info.token = tree.get<std::string>("token");
        info.certificate = tree.get<std::string>("certificate", "");
        for (const auto &[key, c] : tree.get_child("converters")) {
            RuntimeConverter converter;
            converter.name = c.get<std::string>("name");
            converter.port = c.get<std::string>("port");
            converter.device = c.get<std::string>("device");
            converter.stable = c.get<std::string>("stable", "");
            converter.device_id = c.get<std::uint64_t>(device_id_field, 0);
            const double interval = c.get<double>("interval_s", 0);
            if (!(interval >= 0 && interval < 1e6))
                return std::nullopt;
            converter.interval = std::chrono::nanoseconds(std::llround(interval * 1e9));
            converter.timeout_ms = c.get<std::uint32_t>("timeout_ms", 0);
            info.converters.push_back(std::move(converter));
        }
        if (info.pid <= 0)
            return std::nullopt;
        return info;
    } catch (const pt::ptree_error &) {
        return std::nullopt;
    }
}

} // namespace qm384::attach
