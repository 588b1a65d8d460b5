#include "service/modbus/report.h"

#include <algorithm>
#include <cstdio>

namespace qm384::service::modbus {
namespace {

std::string function_label(std::size_t slot) {
    return slot < counted_functions.size() ? code_text(counted_functions[slot]) : "other";
}

} // namespace

std::size_t function_slot(std::uint8_t function) {
    const auto *at = std::find(counted_functions.begin(), counted_functions.end(), function);
    return static_cast<std::size_t>(at - counted_functions.begin());
}

std::size_t exception_slot(Exception code) {
    const auto *at = std::find(counted_exceptions.begin(), counted_exceptions.end(), code);
    return static_cast<std::size_t>(at - counted_exceptions.begin());
}

std::string code_text(std::uint8_t code) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02x", code);
    return text;
}

std::string metrics_text(const Counts &c) {
    std::string out = "# HELP qm384_modbus_clients Modbus TCP clients connected now.\n"
                      "# TYPE qm384_modbus_clients gauge\n"
                      "qm384_modbus_clients " +
                      std::to_string(c.clients) +
                      "\n# HELP qm384_modbus_requests_total Modbus TCP requests, by function "
                      "code.\n# TYPE qm384_modbus_requests_total counter\n";
    for (std::size_t k = 0; k < c.requests.size(); ++k)
        out += "qm384_modbus_requests_total{function=\"" + function_label(k) + "\"} " +
               std::to_string(c.requests[k]) + '\n';
    out += "# HELP qm384_modbus_exceptions_total Modbus TCP exception answers, by exception "
           "code.\n# TYPE qm384_modbus_exceptions_total counter\n";
    for (std::size_t k = 0; k < c.exceptions.size(); ++k)
        out += "qm384_modbus_exceptions_total{code=\"" + code_text(counted_exceptions[k]) + "\"} " +
               std::to_string(c.exceptions[k]) + '\n';
    out += "# HELP qm384_modbus_refused_total Modbus TCP connections closed at once: from "
           "outside allow, or beyond the most clients.\n"
           "# TYPE qm384_modbus_refused_total counter\n"
           "qm384_modbus_refused_total " +
           std::to_string(c.refused) + '\n';
    return out;
}

std::string status_json(const Counts &c) {
    // The listen address is the socket's own, digits, dots, colons and brackets only.
    std::string out = "{\"listen\":\"" + c.listen + "\",\"clients\":" + std::to_string(c.clients);
    out += ",\"requests\":{";
    for (std::size_t k = 0; k < c.requests.size(); ++k)
        out += (k ? ",\"" : "\"") + function_label(k) + "\":" + std::to_string(c.requests[k]);
    out += "},\"exceptions\":{";
    for (std::size_t k = 0; k < c.exceptions.size(); ++k)
        out += (k ? ",\"" : "\"") + code_text(counted_exceptions[k]) +
               "\":" + std::to_string(c.exceptions[k]);
    out += "},\"refused\":" + std::to_string(c.refused) + '}';
    return out;
}

} // namespace qm384::service::modbus
