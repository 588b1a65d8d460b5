// qm384_demo_inspect SCENARIO --port N [--values V1,...,V8] [--fault KIND] [--fault-after N]:
// starts the demo beside this program and inspects it through the window API. The options after
// the port are the simulator's own, so that the expectations follow what it serves.
#include "check.h"
#include "scenarios.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>

namespace {

using Scenario = int (*)(const inspect::Arguments &);

const std::map<std::string, Scenario> scenarios = {
    {"layout", inspect::LayoutScenario},
    {"acquisition", inspect::AcquisitionScenario},
    {"start-failures", inspect::StartFailuresScenario},
    {"read-failure", inspect::ReadFailureScenario},
    {"resources", inspect::ResourcesScenario},
    {"screenshot", inspect::ScreenshotScenario},
};

std::array<int, 8> ParseValues(const std::string &list) {
    std::array<int, 8> values{};
    std::istringstream items(list);
    std::string item;
    for (int &value : values)
        if (std::getline(items, item, ','))
            value = std::atoi(item.c_str());
    return values;
}

} // namespace

int main(int argc, char *argv[]) {
    const auto scenario = argc > 1 ? scenarios.find(argv[1]) : scenarios.end();
    if (scenario == scenarios.end()) {
        std::fprintf(stderr, "usage: qm384_demo_inspect SCENARIO --port N [SIMULATOR OPTIONS]\n");
        return 2;
    }
    inspect::Arguments arguments;
    for (int i = 2; i + 1 < argc; i += 2) {
        const std::string option = argv[i], value = argv[i + 1];
        if (option == "--port")
            arguments.port = std::atoi(value.c_str());
        else if (option == "--values")
            arguments.values = ParseValues(value);
        else if (option == "--fault")
            arguments.fault = value;
    }
    const int status = scenario->second(arguments);
    return status != 0 || inspect::AnyFailed() ? 1 : 0;
}
