// The measurement protocol: a 3-byte request, then a fixed-length reply whose
// last byte is the 8-bit sum of the others.
#include "qm384.h"
#include "serial_link.h"

#include <cstddef>
#include <cstdint>

namespace {

constexpr std::size_t single_reply_size = 3;
constexpr std::size_t all_reply_size = 17;
constexpr std::uint8_t all_channels_digit = '9';

// One exchange; the reply is checked before the caller sees any of it.
std::uint8_t exchange(std::uint8_t digit, std::uint8_t *reply, std::size_t size) {
    const std::uint8_t request[3] = {'c', '0', digit};
    if (!qm384::com_write(request, sizeof request))
        return QM384_TX_ERROR;
    if (!qm384::com_read(reply, static_cast<qm384::DWORD>(size)))
        return QM384_RX_ERROR;
    std::uint8_t sum = 0;
    for (std::size_t i = 0; i + 1 < size; ++i)
        sum = static_cast<std::uint8_t>(sum + reply[i]);
    return sum == reply[size - 1] ? QM384_NO_ERROR : QM384_CONTROL_SUM_ERROR;
}

// Two bytes, high first, as the 16-bit two's-complement pattern they form.
std::int16_t value_at(const std::uint8_t *bytes) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(bytes[0] << 8 | bytes[1]));
}

int report(std::uint8_t *error, std::uint8_t code) {
    *error = code;
    return code == QM384_NO_ERROR ? 1 : 0;
}

} // namespace

extern "C" QM384_API int QM384_CALL QM384_Read_Channel(uint8_t channel, int16_t *value,
                                                       uint8_t *error) {
    if (error == nullptr)
        return 0;
    if (value == nullptr || channel < 1 || channel > 8)
        return report(error, QM384_PARAMETERS_VALUE_ERROR);
    std::uint8_t reply[single_reply_size];
    const std::uint8_t code =
        exchange(static_cast<std::uint8_t>('0' + channel), reply, sizeof reply);
    if (code == QM384_NO_ERROR)
        *value = value_at(reply);
    return report(error, code);
}

extern "C" QM384_API int QM384_CALL QM384_Read_All_Channel(int16_t *values, uint8_t *error) {
    if (error == nullptr)
        return 0;
    if (values == nullptr)
        return report(error, QM384_PARAMETERS_VALUE_ERROR);
    std::uint8_t reply[all_reply_size];
    const std::uint8_t code = exchange(all_channels_digit, reply, sizeof reply);
    if (code == QM384_NO_ERROR) {
        for (std::size_t k = 0; k < 8; ++k)
            values[k] = value_at(reply + 2 * k);
    }
    return report(error, code);
}
