// The scenarios the inspector runs, one per test; each gives its exit status.
#pragma once

#include <array>
#include <optional>
#include <string>

namespace inspect {

struct Arguments {
    int port = 0; // served by the simulator when it runs, else by nothing
    std::optional<std::array<int, 8>> values;
    std::string fault; // the simulator's fault kind, or empty
};

int LayoutScenario(const Arguments &arguments);
int AcquisitionScenario(const Arguments &arguments);
int StartFailuresScenario(const Arguments &arguments);
int ReadFailureScenario(const Arguments &arguments);
int ResourcesScenario(const Arguments &arguments);
int ScreenshotScenario(const Arguments &arguments);

} // namespace inspect
