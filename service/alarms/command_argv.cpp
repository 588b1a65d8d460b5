#include "service/alarms/run_command.h"

#include "acquisition/sample_format.h"

#include <utility>

namespace qm384::service::alarms {

std::vector<std::string> command_argv(const std::vector<std::string> &argv, const Event &e) {
    const std::pair<const char *, std::string> fields[] = {
        {"{alarm}", e.name},
        {"{event}", event_name(e.kind)},
        {"{converter}", e.converter},
        {"{channel}", e.channel},
        {"{value}", value_text(e.value)},
        {"{unit}", e.unit},
        {"{severity}", e.severity},
        {"{time}", acquisition::utc_text(e.time)}};
    std::vector<std::string> out;
    for (const std::string &arg : argv) {
        std::string filled;
        for (std::size_t k = 0; k < arg.size();) {
            bool replaced = false;
            for (const auto &[name, value] : fields) {
                const std::string_view n(name);
                if (arg.compare(k, n.size(), n) == 0) {
                    filled += value;
                    k += n.size();
                    replaced = true;
                    break;
                }
            }
            if (!replaced)
                filled += arg[k++];
        }
        out.push_back(std::move(filled));
    }
    return out;
}

} // namespace qm384::service::alarms
