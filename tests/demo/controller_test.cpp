#include "demo/controller/controller.h"
#include "tests/demo/recording_fakes.h"

#include <gtest/gtest.h>

namespace demo {
namespace {

// The port 1 comes from the fake view's default text. The timer goes on last, after the open has
// succeeded and the buttons have changed over.
const Log startedEffects = {"QM384_Open(1, 5000)", "SetStartEnabled(false)", "SetStopEnabled(true)",
                            "SetTimerOn(true)"};

class ControllerTest : public ::testing::Test {
  protected:
    // Polling, with the log emptied.
    void Start() {
        // Opens successfully because the fake driver's openResult is 1 unless a test changes it.
        controller.StartClick();
        log.clear();
    }

    // Declared first because both fakes keep a reference to it; the controller comes last because
    // it is built from the two fakes.
    Log log;
    RecordingDriver driver{log};
    RecordingView view{log};
    Controller controller{view, driver};
};

struct PortCase {
    std::string text;
    std::optional<int> port; // empty: an overflow
};

// Beyond a double by their digits, whatever their exponent says.
const std::string many_digits = "12" + std::string(500, '2') + "e-4";
const std::string many_zeros = "0." + std::string(500, '0') + "1e5";

TEST_F(ControllerTest, StartTakesThePortFromTheTextsLeadingNumber) {
    const PortCase cases[] = {
        {"1", 1},      {"2.5", 2},        {"3.5", 4},      {"0.5", 0},
        {"-0.4", 0},   {"  7abc", 7},     {"1,5", 1},      {"", 0},
        {"a", 0},      {"255", 255},      {"2e1", 20},     {"1e+2", 100},
        {"+3", 3},     {".5e1", 5},       {"1e-999", 0},   {"256", std::nullopt},
        {"255.5", {}}, {"-1", {}},        {"1e999", {}},   {"-0.5", 0},
        {"4.5", 4},    {many_digits, {}}, {many_zeros, 0},
    };
    for (const PortCase &c : cases) {
        SCOPED_TRACE("port text \"" + c.text + "\"");
        log.clear();
        view.portText = c.text;
        if (c.port) {
            controller.StartClick();
            EXPECT_EQ(log.front(), "QM384_Open(" + std::to_string(*c.port) + ", 5000)");
        } else {
            EXPECT_THROW(controller.StartClick(), ProgramEnded);
            EXPECT_EQ(log, (Log{"ReportToolkitError(\"Overflow\")"}));
        }
    }
}

TEST_F(ControllerTest, StartThatOpensGoesPollingWithoutReading) {
    controller.StartClick();
    EXPECT_EQ(log, startedEffects);
}

TEST_F(ControllerTest, StartThatCannotOpenShowsTheMessageAndStaysIdle) {
    driver.openResult = 0;
    controller.StartClick();
    EXPECT_EQ(log, (Log{"QM384_Open(1, 5000)", "ShowError(\"Can't open comport!\")"}));
}

TEST_F(ControllerTest, TickShowsEachValueAsTextAndBar) {
    Start();
    // The values include both a 12-bit maximum and the lowest int16_t. A value of zero or more
    // gets a space where a negative one has its minus sign, and the bar is handed the raw number,
    // even -12.
    driver.readValues = {4095, -12, 0, 1, 10, 100, 1000, -32768};
    controller.PollingTick();
    EXPECT_EQ(log, (Log{
                       "QM384_Read_All_Channel(0)",
                       "SetChannelText(0, \" 4095\")",
                       "SetChannelBar(0, 4095)",
                       "SetChannelText(1, \"-12\")",
                       "SetChannelBar(1, -12)",
                       "SetChannelText(2, \" 0\")",
                       "SetChannelBar(2, 0)",
                       "SetChannelText(3, \" 1\")",
                       "SetChannelBar(3, 1)",
                       "SetChannelText(4, \" 10\")",
                       "SetChannelBar(4, 10)",
                       "SetChannelText(5, \" 100\")",
                       "SetChannelBar(5, 100)",
                       "SetChannelText(6, \" 1000\")",
                       "SetChannelBar(6, 1000)",
                       "SetChannelText(7, \"-32768\")",
                       "SetChannelBar(7, -32768)",
                   }));
    EXPECT_EQ(controller.ChannelValues(), driver.readValues);
}

// The timer must stop before the message shows, since a modal box runs an event loop in which
// further ticks could fire. The log holds no QM384_Close, so this way out differs from Quit.
TEST_F(ControllerTest, FailedTickStopsTheTimerShowsTheCodesMessageAndEndsWithoutClose) {
    struct Case {
        std::optional<uint8_t> errorCode; // empty: the read leaves the byte alone
        const char *message;
    };
    // The last case follows the one with code 255 and still expects 0 to be passed in and "No
    // error" shown, so a code kept from an earlier tick would fail it.
    const Case cases[] = {{0, "No error"},
                          {1, "Tx error"},
                          {2, "Rx error"},
                          {3, "Control sum error"},
                          {4, "Parameters value error"},
                          {5, ""},
                          {255, ""},
                          {std::nullopt, "No error"}};
    Start();
    driver.readResult = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message);
        log.clear();
        driver.readErrorCode = c.errorCode;
        EXPECT_THROW(controller.PollingTick(), ProgramEnded);
        EXPECT_EQ(log, (Log{"QM384_Read_All_Channel(0)", "SetTimerOn(false)",
                            "ShowError(\"" + std::string(c.message) + "\")", "EndProgram()"}));
    }
}

TEST_F(ControllerTest, StopClosesAndClearsWhateverCloseReturned) {
    for (const int16_t closeResult : {1, 0}) {
        SCOPED_TRACE(closeResult);
        Start();
        // Non-zero values are read first, so that the zeros expected after Stop prove a real
        // clearing.
        driver.readValues = {1, 2, 3, 4, 5, 6, 7, 8};
        controller.PollingTick();
        log.clear();
        driver.closeResult = closeResult;

        controller.StopClick();
        Log expected = {"QM384_Close()", "SetStartEnabled(true)", "SetStopEnabled(false)",
                        "SetTimerOn(false)"};
        // Each channel is cleared bar first and then text, the reverse of the order in which a
        // tick fills them.
        for (int k = 0; k < channelCount; ++k) {
            expected.push_back("SetChannelBar(" + std::to_string(k) + ", 0)");
            expected.push_back("SetChannelText(" + std::to_string(k) + ", \"\")");
        }
        EXPECT_EQ(log, expected);
        EXPECT_EQ(controller.ChannelValues(), (std::array<int16_t, channelCount>{}));
    }
}

// The port text is read anew at each Start, not remembered from the first one.
TEST_F(ControllerTest, StartAfterStopOpensThePortTheBoxNowNames) {
    Start();
    controller.StopClick();
    view.portText = "3";
    log.clear();
    controller.StartClick();
    EXPECT_EQ(log.front(), "QM384_Open(3, 5000)");
}

TEST_F(ControllerTest, QuitClosesAndEndsInEitherStateWhateverCloseReturned) {
    // The idle cases have to run first: the one controller serves the whole loop, and nothing
    // stops it again once Start has run.
    for (const bool polling : {false, true}) {
        for (const int16_t closeResult : {0, 1}) {
            SCOPED_TRACE(std::string(polling ? "polling" : "idle") + ", close gives " +
                         std::to_string(closeResult));
            if (polling)
                Start();
            log.clear();
            driver.closeResult = closeResult;
            EXPECT_THROW(controller.QuitClick(), ProgramEnded);
            EXPECT_EQ(log, (Log{"QM384_Close()", "EndProgram()"}));
        }
    }
}

} // namespace
} // namespace demo
