// A stdcall-style call from 32-bit code that also tells how many argument
// bytes the callee removed from the stack.
#pragma once

#include <cstdint>

extern "C" {
// Pushes slots[count-1] ... slots[0] (so the first slot lies lowest), calls
// entry, stores its EAX in *result and returns the stack pointer after the
// return minus the one right before the call.
std::uint32_t measured_call(const void *entry, const std::uint32_t *slots, std::uint32_t count,
                            std::uint32_t *result);
}
