// The demo's controller and binding in a folder that holds libqm384.so.1 and no libqm384.so, as on
// a machine with the runtime package alone: Start binds the library and polling reads the
// simulator.
#include "demo/binding/qm384_module.h"
#include "demo/controller/controller.h"
#include "tests/demo/recording_fakes.h"
#include "tests/support/readings.h"
#include "tests/support/sim_process.h"

#include <algorithm>
#include <dlfcn.h>
#include <gtest/gtest.h>

namespace demo {
namespace {

bool Loaded(const char *fileName) {
    void *library = dlopen(fileName, RTLD_NOW | RTLD_NOLOAD);
    if (library != nullptr)
        dlclose(library);
    return library != nullptr;
}

TEST(BindingBySonameTest, StartAndPollingWorkWithTheRuntimeLibraryAlone) {
    support::SimProcess sim(support::sim_options({}));
    Log log;
    RecordingView view{log};
    view.portText = std::to_string(support::sim_port);
    QM384_Module driver{view};
    Controller controller{view, driver};

    controller.StartClick();
    controller.PollingTick();

    EXPECT_TRUE(Loaded("libqm384.so.1"));
    EXPECT_FALSE(Loaded("libqm384.so"));
    EXPECT_TRUE(std::equal(support::sim_values.begin(), support::sim_values.end(),
                           controller.ChannelValues().begin()));
    EXPECT_EQ(std::count(log.begin(), log.end(), "SetTimerOn(true)"), 1);
    EXPECT_TRUE(std::none_of(log.begin(), log.end(), [](const std::string &entry) {
        return entry.rfind("ShowError", 0) == 0;
    }));
    controller.StopClick();
}

} // namespace
} // namespace demo
