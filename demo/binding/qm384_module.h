// The driver binding: each entry of the library is looked up by name at its first call and
// kept for later calls. What cannot be bound is the toolkit's error and ends the program.
#pragma once

#include "demo/controller/driver.h"
#include "demo/controller/view.h"
#include "qm384.h"

namespace demo {

class QM384_Module : public Driver {
  public:
    explicit QM384_Module(View &view) : view(view) {}

    int16_t QM384_Open(uint8_t port, int32_t timeoutMs) override;
    int16_t QM384_Close() override;
    int16_t QM384_Read_All_Channel(int16_t *values, uint8_t *errorCode) override;

  private:
    template <typename Entry> Entry Bind(Entry &entry, const char *entryName);
    void *Library();

    View &view;
    void *library = nullptr;
    decltype(&::QM384_Open) openEntry = nullptr;
    decltype(&::QM384_Close) closeEntry = nullptr;
    decltype(&::QM384_Read_All_Channel) readAllEntry = nullptr;
};

} // namespace demo
