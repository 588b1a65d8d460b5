#include "service/modbus/register_map.h"

#include <algorithm>
#include <cstring>

namespace qm384::service::modbus {
namespace {

struct Block {
    std::uint16_t first;
    std::uint16_t count;
    bool values; // from the reading: none while the converter is away
};

constexpr Block blocks[] = {{raw_first, 8, true}, {value_first, 16, true}, {state_first, 4, false}};

const acquisition::NamedChannel *named_of(const std::vector<acquisition::NamedChannel> &named,
                                          unsigned channel) {
    for (const acquisition::NamedChannel &n : named)
        if (n.channel == channel)
            return &n;
    return nullptr;
}

UnitStatus status_of(const service::DeviceStatus &s) {
    switch (service::device_state(s)) {
    case service::DeviceState::connected:
        return UnitStatus::good;
    case service::DeviceState::failing:
        return UnitStatus::failing;
    case service::DeviceState::waiting:
        break;
    }
    return UnitStatus::away;
}

} // namespace

void put_32(Registers &registers, std::size_t at, std::uint32_t value, config::WordOrder order) {
    const auto high = static_cast<std::uint16_t>(value >> 16);
    const auto low = static_cast<std::uint16_t>(value);
    const bool high_first = order == config::WordOrder::high_first;
    registers[at] = high_first ? high : low;
    registers[at + 1] = high_first ? low : high;
}

UnitState unit_state(const service::DeviceStatus &s,
                     const std::vector<acquisition::NamedChannel> &named, config::WordOrder order,
                     std::chrono::system_clock::time_point now) {
    UnitState u;
    const UnitStatus status = status_of(s);
    u.values = s.has_latest && status != UnitStatus::away;
    for (unsigned ch = 1; ch <= 8; ++ch) {
        const std::int16_t raw = s.latest[ch - 1];
        u.registers[raw_first + ch - 1] = static_cast<std::uint16_t>(raw);
        const acquisition::NamedChannel *n = named_of(named, ch);
        const float value = static_cast<float>(n ? acquisition::named_value(*n, raw) : raw);
        std::uint32_t bits = 0;
        std::memcpy(&bits, &value, sizeof bits);
        put_32(u.registers, value_first + 2 * (ch - 1), bits, order);
    }
    put_32(u.registers, state_first, static_cast<std::uint32_t>(s.readings), order);
    std::int64_t age = 0xffff;
    if (s.has_latest)
        age = std::chrono::duration_cast<std::chrono::milliseconds>(now - s.latest_time).count();
    u.registers[state_first + 2] =
        static_cast<std::uint16_t>(std::clamp<std::int64_t>(age, 0, 0xffff));
    u.registers[state_first + 3] = static_cast<std::uint16_t>(status);
    return u;
}

Exception check(const Request &r, const UnitState *unit, bool allow_ack, std::size_t alarms) {
    if (unit == nullptr)
        return gateway_path;
    if (r.exception != no_exception)
        return r.exception;
    const std::uint32_t end = std::uint32_t{r.address} + r.count;
    switch (r.kind) {
    case Kind::write:
        // A coil of an alarm acknowledges it; nothing else here is written.
        if (r.function != 0x05 || !allow_ack)
            return illegal_function;
        return end <= alarms ? no_exception : illegal_address;
    case Kind::read_bits:
        return r.function == 0x02 && end <= alarms ? no_exception : illegal_address;
    case Kind::read_registers:
        for (const Block &b : blocks) {
            if (r.address >= b.first && end <= std::uint32_t{b.first} + b.count)
                return b.values && !unit->values ? gateway_target : no_exception;
        }
        return illegal_address;
    case Kind::unknown:
    case Kind::invalid:
        break;
    }
    return illegal_function;
}

} // namespace qm384::service::modbus
