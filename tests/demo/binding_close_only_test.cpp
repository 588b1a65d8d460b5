// The binding beside a library that holds QM384_Close and no other entry.
#include "demo/binding/qm384_module.h"
#include "tests/demo/recording_fakes.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

namespace demo {
namespace {

// RTLD_NOLOAD gives a handle just when the library is already in the process, so asking does not
// load it. A handle gained here counts as one more reference, which dlclose gives back.
bool DriverLibraryLoaded() {
    void *library = dlopen("libqm384.so.1", RTLD_NOW | RTLD_NOLOAD);
    if (library != nullptr)
        dlclose(library);
    return library != nullptr;
}

TEST(BindingTest, LoadsTheLibraryAtTheFirstCallAndLooksUpOnlyTheEntriesCalled) {
    Log log;
    RecordingView view{log};
    QM384_Module driver{view};
    // Must come before the first call through the driver: making the binding alone loads nothing.
    EXPECT_FALSE(DriverLibraryLoaded());
    EXPECT_EQ(driver.QM384_Close(), 7);
    EXPECT_TRUE(DriverLibraryLoaded());
    EXPECT_EQ(driver.QM384_Close(), 7);
    EXPECT_TRUE(log.empty());
}

TEST(BindingTest, AnEntryTheLibraryLacksIsTheToolkitsError) {
    Log log;
    RecordingView view{log};
    QM384_Module driver{view};
    EXPECT_THROW(driver.QM384_Open(1, 5000), ProgramEnded);
    // The library itself loads here; what fails is the lookup of QM384_Open, so the message names
    // the entry rather than a missing file.
    EXPECT_EQ(
        log,
        (Log{"ReportToolkitError(\"Can't find DLL entry point QM384_Open in libqm384.so.1\")"}));
}

} // namespace
} // namespace demo
