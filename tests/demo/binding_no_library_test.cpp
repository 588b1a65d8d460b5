// The binding with no driver library to be found.
#include "demo/binding/qm384_module.h"
#include "tests/demo/recording_fakes.h"

#include <gtest/gtest.h>

namespace demo {
namespace {

TEST(BindingTest, ALibraryThatCannotBeLoadedIsTheToolkitsError) {
    Log log;
    RecordingView view{log};
    QM384_Module driver{view};
    EXPECT_THROW(driver.QM384_Close(), ProgramEnded);
    EXPECT_EQ(log, (Log{"ReportToolkitError(\"File not found: libqm384.so.1\")"}));
}

} // namespace
} // namespace demo
