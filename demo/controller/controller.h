// The four handlers of the main window. The state, Idle or Polling, is only the enabled flags of
// btnStart, btnStop and tmrPolling that the view holds.
#pragma once

#include "demo/controller/driver.h"
#include "demo/controller/view.h"

#include <array>
#include <cstdint>

namespace demo {

inline constexpr int channelCount = 8;
inline constexpr int32_t openTimeoutMs = 5000;

class Controller {
  public:
    Controller(View &view, Driver &driver) : view(view), driver(driver) {}

    void StartClick();
    void StopClick();
    void QuitClick();
    void PollingTick();

    const std::array<int16_t, channelCount> &ChannelValues() const { return channelValues; }

  private:
    void ClearChannels();

    View &view;
    Driver &driver;
    std::array<int16_t, channelCount> channelValues{};
};

} // namespace demo
