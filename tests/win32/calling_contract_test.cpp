// The DLL as a 32-bit caller meets it: each entry bound by its plain name,
// the callee removing its own arguments, results of exactly 1 or 0, and byte
// arguments taken from the low 8 bits of their slot only.
#include "qm384.h"
#include "tests/support/sim_process.h"
#include "tests/win32/measured_call.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <vector>

namespace {

using support::sim_port;

struct Call {
    const char *entry;
    std::vector<std::uint32_t> slots;
    std::uint32_t removed;
    std::uint32_t result;
};

std::uint32_t slot(const void *address) {
    return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(address));
}

TEST(CallingContract, EntriesRemoveTheirArgumentsAndGiveOneOrZero) {
    support::SimProcess sim({"--instant", "--values", "1,2,3,4,5,6,7,8"});
    const HMODULE dll = LoadLibraryA("qm384.dll");
    ASSERT_NE(dll, nullptr);

    std::int16_t values[8] = {};
    std::int16_t value = 0;
    std::uint8_t error = 0xEE;
    // Only the low byte of a port or channel slot counts.
    constexpr std::uint32_t high_bits = 0xA5A5A500;
    const Call calls[] = {
        {"QM384_Close", {}, 0, 0},
        {"QM384_Read_All_Channel", {slot(values), slot(&error)}, 8, 0},
        {"QM384_Open", {0, 1000}, 8, 0},
        {"QM384_Open", {256 + sim_port, 1000}, 8, 1},
        {"QM384_Read_All_Channel", {slot(values), slot(&error)}, 8, 1},
        {"QM384_Read_Channel", {high_bits | 3, slot(&value), slot(&error)}, 12, 1},
        {"QM384_Read_Channel", {high_bits | 9, slot(&value), slot(&error)}, 12, 0},
        {"QM384_Close", {}, 0, 1},
    };
    for (const Call &c : calls) {
        const FARPROC entry = GetProcAddress(dll, c.entry);
        ASSERT_NE(entry, nullptr) << c.entry;
        std::uint32_t result = 0xFFFFFFFF;
        const std::uint32_t removed =
            measured_call(reinterpret_cast<const void *>(entry), c.slots.data(),
                          static_cast<std::uint32_t>(c.slots.size()), &result);
        EXPECT_EQ(removed, c.removed) << c.entry;
        EXPECT_EQ(result, c.result) << c.entry << " " << (c.slots.empty() ? 0 : c.slots[0]);
    }
    const std::int16_t expected[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_TRUE(std::equal(values, values + 8, expected));
    EXPECT_EQ(value, 3);
    EXPECT_EQ(error, QM384_PARAMETERS_VALUE_ERROR);
    FreeLibrary(dll);
}

} // namespace
