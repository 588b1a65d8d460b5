// The driver entries the demo calls, as it declares them: results are nonzero on success.
#pragma once

#include <cstdint>

namespace demo {

class Driver {
  public:
    virtual ~Driver() = default;

    virtual int16_t QM384_Open(uint8_t port, int32_t timeoutMs) = 0;
    virtual int16_t QM384_Close() = 0;
    virtual int16_t QM384_Read_All_Channel(int16_t *values, uint8_t *errorCode) = 0;
};

} // namespace demo
