#include "tests/demo/recording_fakes.h"

#include <algorithm>

namespace demo {
namespace {

std::string Flag(bool on) {
    return on ? "true" : "false";
}

} // namespace

int16_t RecordingDriver::QM384_Open(uint8_t port, int32_t timeoutMs) {
    log.push_back("QM384_Open(" + std::to_string(port) + ", " + std::to_string(timeoutMs) + ")");
    return openResult;
}

int16_t RecordingDriver::QM384_Close() {
    log.push_back("QM384_Close()");
    return closeResult;
}

int16_t RecordingDriver::QM384_Read_All_Channel(int16_t *values, uint8_t *errorCode) {
    // Logs the error byte as the caller passed it in, before it may be overwritten below.
    log.push_back("QM384_Read_All_Channel(" + std::to_string(*errorCode) + ")");
    if (readErrorCode)
        *errorCode = *readErrorCode;
    // A failed read leaves the caller's values untouched; a successful one needs room for eight.
    if (readResult != 0)
        std::copy(readValues.begin(), readValues.end(), values);
    return readResult;
}

void RecordingView::SetChannelText(int k, const std::string &text) {
    log.push_back("SetChannelText(" + std::to_string(k) + ", \"" + text + "\")");
}

void RecordingView::SetChannelBar(int k, int value) {
    log.push_back("SetChannelBar(" + std::to_string(k) + ", " + std::to_string(value) + ")");
}

void RecordingView::SetStartEnabled(bool enabled) {
    log.push_back("SetStartEnabled(" + Flag(enabled) + ")");
}

void RecordingView::SetStopEnabled(bool enabled) {
    log.push_back("SetStopEnabled(" + Flag(enabled) + ")");
}

void RecordingView::SetTimerOn(bool on) {
    log.push_back("SetTimerOn(" + Flag(on) + ")");
}

void RecordingView::ShowError(const std::string &text) {
    log.push_back("ShowError(\"" + text + "\")");
}

void RecordingView::ReportToolkitError(const std::string &text) {
    log.push_back("ReportToolkitError(\"" + text + "\")");
    throw ProgramEnded{};
}

void RecordingView::EndProgram() {
    log.push_back("EndProgram()");
    throw ProgramEnded{};
}

} // namespace demo
