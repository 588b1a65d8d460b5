#include "service/record/recording.h"

#include "service/record/record_name.h"

namespace qm384::service::record {

Recording::Recording(const RecordFolder &folder, Converters &converters, std::ostream &report)
    : converters_(converters) {
    for (const auto &c : converters) {
        acquisition::AcquisitionOptions options;
        options.named = c->info.named;
        recorders_.push_back(std::make_unique<Recorder>(folder, options, c->feed, report));
    }
}

RecordStart Recording::start(const std::string &name) {
    if (!plain_record_name(name))
        return RecordStart::bad_name;
    const std::string suffix = ".csv";
    const bool has_suffix = name.size() > suffix.size() &&
                            name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
    const std::string stem = has_suffix ? name.substr(0, name.size() - suffix.size()) : name;
    const acquisition::Clock::time_point from = acquisition::Clock::now();
    for (std::size_t k = 0; k < recorders_.size(); ++k) {
        const RecordStart started =
            recorders_[k]->start(stem + "-" + converters_[k]->info.name + suffix, from);
        if (started == RecordStart::started)
            continue;
        for (std::size_t j = 0; j < k; ++j)
            recorders_[j]->discard();
        return started;
    }
    return RecordStart::started;
}

void Recording::stop() {
    for (const auto &r : recorders_)
        r->stop();
}

void Recording::write(std::size_t index, const acquisition::Sample &sample) {
    recorders_[index]->write(sample);
}

} // namespace qm384::service::record
