// The sections of the suite, in the order the table shows them.
#pragma once

#include "bench/suite/row.h"

#include <string>
#include <vector>

namespace bench {

struct Paths {
    std::string bin;         // the suite's own programs, the simulator and the demo
    std::string logs;        // standard error of every program the suite starts
    std::string windows_bin; // qm384_demo.exe, when the win32 preset has built it
    std::string wine_run;    // runs a Windows program in a prefix of its own
    std::string source;      // the source tree, for the scripts the suite runs
};

std::vector<Row> exchange_rows(const Paths &paths);
std::vector<Row> paced_rows(const Paths &paths);
std::vector<Row> timeout_rows();
std::vector<Row> open_rows();
std::vector<Row> allocation_rows(const Paths &paths);
std::vector<Row> demo_rows(const Paths &paths);
std::vector<Row> python_rows(const Paths &paths);
std::vector<Row> cli_rows(const Paths &paths);
std::vector<Row> serve_rows(const Paths &paths);
std::vector<Row> converter_rows(const Paths &paths);
// The service's CPU and memory per reading at 1 to 128 converters, and at --interval 0.
std::vector<Row> cost_rows(const Paths &paths);
std::vector<Row> fan_out_rows(const Paths &paths);
std::vector<Row> attach_rows(const Paths &paths);
// The service's CPU with MQTT and without (mosquitto on a loopback port).
std::vector<Row> mqtt_rows(const Paths &paths);
// The service's history on a store of a year.
std::vector<Row> history_rows(const Paths &paths);
// The service's CPU with 64 alarms and without; a raise to its MQTT message, webhook, command.
std::vector<Row> alarm_rows(const Paths &paths);
// Modbus TCP clients polling the service: their answers, the values' age, the service's CPU.
std::vector<Row> modbus_rows(const Paths &paths);

} // namespace bench
