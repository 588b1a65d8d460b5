// What Modbus TCP clients send, as the gateway reads it: the bytes cut into frames, each frame
// parsed and checked against the map. A frame never runs past the data or the largest frame,
// and every answer is the registers or one of the exceptions the gateway counts.
#include "service/modbus/register_map.h"
#include "service/modbus/report.h"
#include "service/modbus/request.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    using namespace qm384::service::modbus;
    UnitState good, away;
    good.values = true;
    while (size > 0) {
        // As a session holds it: at most one frame's worth at a time.
        const std::size_t held = std::min(size, largest_frame);
        const Frame f = frame_at(data, held);
        if (f.framing != Framing::whole)
            return 0;
        if (f.size < header_size + 1 || f.size > held)
            std::abort();
        const Request r = parse_request(data, f.size);
        if (r.kind != Kind::invalid) {
            for (const UnitState *unit : {&good, &away, static_cast<UnitState *>(nullptr)}) {
                for (const bool ack : {false, true}) {
                    const Exception e = check(r, unit, ack, 0);
                    if (e != no_exception && exception_slot(e) == counted_exceptions.size())
                        std::abort();
                    if (e == no_exception && (r.kind != Kind::read_registers ||
                                              std::size_t{r.address} + r.count > register_count))
                        std::abort();
                }
            }
        }
        data += f.size;
        size -= f.size;
    }
    return 0;
}
