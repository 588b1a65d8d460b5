// A driver and a view that write every call into one shared log, so that a test sees the order of
// the effects across both.
#pragma once

#include "demo/controller/driver.h"
#include "demo/controller/view.h"

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace demo {

// Thrown where the program would end, so that a test gets control back.
struct ProgramEnded {};

using Log = std::vector<std::string>;

class RecordingDriver : public Driver {
  public:
    explicit RecordingDriver(Log &log) : log(log) {}

    int16_t openResult = 1;
    int16_t closeResult = 1;
    int16_t readResult = 1;
    std::array<int16_t, 8> readValues{};
    std::optional<uint8_t> readErrorCode = 0; // empty: a failed read that leaves the byte alone

    int16_t QM384_Open(uint8_t port, int32_t timeoutMs) override;
    int16_t QM384_Close() override;
    int16_t QM384_Read_All_Channel(int16_t *values, uint8_t *errorCode) override;

  private:
    Log &log;
};

class RecordingView : public View {
  public:
    explicit RecordingView(Log &log) : log(log) {}

    std::string portText = "1";

    std::string PortText() override { return portText; }
    void SetChannelText(int k, const std::string &text) override;
    void SetChannelBar(int k, int value) override;
    void SetStartEnabled(bool enabled) override;
    void SetStopEnabled(bool enabled) override;
    void SetTimerOn(bool on) override;
    void ShowError(const std::string &text) override;
    [[noreturn]] void ReportToolkitError(const std::string &text) override;
    [[noreturn]] void EndProgram() override;

  private:
    Log &log;
};

} // namespace demo
