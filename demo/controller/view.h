// What the controller needs of a window; the Qt and the Win32 views implement it.
#pragma once

#include <string>

namespace demo {

class View {
  public:
    virtual ~View() = default;

    virtual std::string PortText() = 0;
    virtual void SetChannelText(int k, const std::string &text) = 0;
    virtual void SetChannelBar(int k, int value) = 0;
    virtual void SetStartEnabled(bool enabled) = 0;
    virtual void SetStopEnabled(bool enabled) = 0;
    virtual void SetTimerOn(bool on) = 0;

    // A modal box titled "Error" with one OK button and no icon; returns when it is dismissed.
    virtual void ShowError(const std::string &text) = 0;

    // An error the toolkit raises itself (an overflow, a library that cannot be bound): reported
    // the toolkit's way, then the program ends with a failure status.
    [[noreturn]] virtual void ReportToolkitError(const std::string &text) = 0;

    // Ends the program at once: no further handler runs.
    [[noreturn]] virtual void EndProgram() = 0;
};

} // namespace demo
