#include "demo/controller/controller.h"

#include "demo/controller/port_text.h"
#include "demo/controller/texts.h"

namespace demo {

void Controller::StartClick() {
    const std::optional<uint8_t> port = PortNumberFromText(view.PortText());
    if (!port) {
        view.ReportToolkitError(overflowText);
        return;
    }
    if (driver.QM384_Open(*port, openTimeoutMs) == 0) {
        view.ShowError(openFailedText);
        return;
    }
    view.SetStartEnabled(false);
    view.SetStopEnabled(true);
    view.SetTimerOn(true);
}

void Controller::StopClick() {
    driver.QM384_Close(); // nothing to do about a failed close: the display is cleared anyway
    view.SetStartEnabled(true);
    view.SetStopEnabled(false);
    view.SetTimerOn(false);
    ClearChannels();
}

void Controller::QuitClick() {
    driver.QM384_Close();
    view.EndProgram();
}

void Controller::PollingTick() {
    uint8_t errorCode = 0; // a read that fails without writing it still reports "No error"
    if (driver.QM384_Read_All_Channel(channelValues.data(), &errorCode) == 0) {
        // Off before the box goes up, so that no tick arrives while it is shown.
        view.SetTimerOn(false);
        view.ShowError(MessageText(errorCode));
        view.EndProgram();
        return;
    }
    for (int k = 0; k < channelCount; ++k) {
        view.SetChannelText(k, DecimalText(channelValues[k]));
        view.SetChannelBar(k, channelValues[k]);
    }
}

void Controller::ClearChannels() {
    for (int k = 0; k < channelCount; ++k) {
        channelValues[k] = 0;
        view.SetChannelBar(k, 0);
        view.SetChannelText(k, "");
    }
}

} // namespace demo
