#include "service/alarms/board.h"

#include "acquisition/sample_format.h"

#include <cstdlib>
#include <sstream>

namespace qm384::service::alarms {
namespace {

std::string label_value(std::string_view text) {
    std::string out;
    for (const char c : text) {
        if (c == '\\' || c == '"')
            out += '\\';
        out += c == '\n' ? 'n' : c;
    }
    return out;
}

} // namespace

const char *action_name(Action action) {
    switch (action) {
    case Action::webhook:
        return "webhook";
    case Action::capture:
        return "capture";
    case Action::command:
        break;
    }
    return "command";
}

Board::Board(const std::vector<config::Alarm> &alarms, const Converters &converters,
             Clock::time_point start)
    : by_converter_(converters.size()) {
    for (const config::Alarm &a : alarms) {
        std::size_t index = converters.size();
        for (std::size_t k = 0; k < converters.size(); ++k)
            index = converters[k]->info.name == a.converter ? k : index;
        if (index == converters.size()) {
            left_out_.push_back(a.name);
            continue;
        }
        by_converter_[index].push_back(slots_.size());
        if (a.kind == config::AlarmKind::stale)
            stale_.push_back(slots_.size());
        slots_.emplace_back(a, index, start);
        configs_.push_back(&a);
    }
}

void Board::on_sample(std::size_t index, const acquisition::Sample &sample) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const std::size_t k : by_converter_[index]) {
        Slot &slot = slots_[k];
        if (sample.status != acquisition::Status::ok) {
            after_step(slot, k, slot.rule.quiet(sample.steady), sample.time, sample.steady,
                       std::nullopt);
            continue;
        }
        const config::Alarm &a = *slot.alarm;
        const bool stale = a.kind == config::AlarmKind::stale; // names no channel
        const double value = stale ? 0.0 : a.gain * sample.values[a.channel_number - 1] + a.offset;
        after_step(slot, k, slot.rule.good(sample.steady, value), sample.time, sample.steady,
                   stale ? std::nullopt : std::optional<double>(value));
    }
}

void Board::tick(Clock::time_point now, std::chrono::system_clock::time_point utc) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const std::size_t k : stale_)
        after_step(slots_[k], k, slots_[k].rule.quiet(now), utc, now, std::nullopt);
}

AckResult Board::acknowledge(const std::string &name) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (std::size_t k = 0; k < slots_.size(); ++k) {
        Slot &slot = slots_[k];
        if (slot.alarm->name != name)
            continue;
        const std::optional<EventKind> event = slot.rule.acknowledge();
        if (!event)
            return AckResult::nothing_to_ack;
        after_step(slot, k, event, std::chrono::system_clock::now(), Clock::now(), slot.value);
        return AckResult::done;
    }
    return AckResult::unknown;
}

std::vector<std::uint8_t> Board::raised_bits() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::uint8_t> bits;
    for (const Slot &slot : slots_)
        bits.push_back(slot.shown == State::active || slot.shown == State::latched ? 1 : 0);
    return bits;
}

AckResult Board::acknowledge_at(std::size_t position) {
    std::string name;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (position >= slots_.size())
            return AckResult::unknown;
        name = slots_[position].alarm->name;
    }
    return acknowledge(name);
}

void Board::after_step(Slot &slot, std::size_t index, std::optional<EventKind> event,
                       std::chrono::system_clock::time_point utc, Clock::time_point steady,
                       std::optional<double> value) {
    const State state = slot.rule.state();
    if (!event && state == slot.shown && slot.rule.acked() == slot.acked)
        return;
    if (state != slot.shown)
        slot.since = utc;
    slot.shown = state;
    slot.acked = slot.rule.acked();
    if (event != EventKind::acknowledged)
        slot.value = value;
    slot.changed = ++seq_;
    if (!event)
        return;
    if (*event == EventKind::raised)
        ++slot.raised;
    const config::Alarm &a = *slot.alarm;
    events_.push_back({*event, utc, steady, index, a.name, a.converter, a.channel, a.unit,
                       a.severity, slot.value});
    queued_.notify_all();
}

std::string Board::slot_json(const Slot &s) const {
    const config::Alarm &a = *s.alarm;
    std::string out = "{\"name\":";
    acquisition::append_json_string(out, a.name);
    out += ",\"converter\":";
    acquisition::append_json_string(out, a.converter);
    out += ",\"channel\":";
    acquisition::append_json_string(out, a.channel);
    out += ",\"severity\":";
    acquisition::append_json_string(out, a.severity);
    out += ",\"state\":\"" + std::string(state_name(s.shown)) +
           "\",\"acked\":" + (s.acked ? "true" : "false");
    out += ",\"since\":" +
           (s.since ? "\"" + acquisition::utc_text(*s.since) + "\"" : std::string("null"));
    out += ",\"value\":" + (s.value ? value_text(s.value) : "null") + ",\"unit\":";
    acquisition::append_json_string(out, a.unit);
    out += ",\"raised\":" + std::to_string(s.raised) + ",\"failure\":";
    acquisition::append_json_string(out, s.failure);
    return out + "}";
}

std::string Board::list_json() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::string out = "{\"alarms\":[";
    for (std::size_t k = 0; k < slots_.size(); ++k)
        out += (k ? "," : "") + slot_json(slots_[k]);
    return out + "]}";
}

std::uint64_t Board::changes_after(std::uint64_t seq, std::vector<std::string> &out) const {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const Slot &s : slots_)
        if (s.changed > seq || seq > seq_)
            out.push_back(slot_json(s));
    return seq_;
}

std::uint64_t Board::states_after(std::uint64_t seq,
                                  std::vector<std::pair<std::string, std::string>> &out) const {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const Slot &s : slots_) {
        if (s.changed <= seq && seq <= seq_)
            continue;
        std::string state =
            "{\"state\":\"" + std::string(state_name(s.shown)) +
            "\",\"acked\":" + (s.acked ? "true" : "false") + ",\"since\":" +
            (s.since ? "\"" + acquisition::utc_text(*s.since) + "\"" : std::string("null")) +
            ",\"value\":" + (s.value ? value_text(s.value) : "null") + ",\"severity\":";
        acquisition::append_json_string(state, s.alarm->severity);
        out.emplace_back(s.alarm->name, state + "}");
    }
    return seq_;
}

std::string Board::metrics_text() const {
    std::lock_guard<std::mutex> lock(mutex_);
    if (slots_.empty())
        return {};
    std::ostringstream out;
    out << "# HELP qm384_alarm_active Whether the alarm is active or latched (1) or not (0).\n"
           "# TYPE qm384_alarm_active gauge\n";
    for (const Slot &s : slots_) {
        const config::Alarm &a = *s.alarm;
        out << "qm384_alarm_active{alarm=\"" << a.name << "\",converter=\"" << a.converter
            << "\",channel=\"" << label_value(a.channel) << "\",severity=\"" << a.severity << "\"} "
            << (s.shown == State::active || s.shown == State::latched ? 1 : 0) << "\n";
    }
    out << "# HELP qm384_alarm_raised_total Times the alarm was raised since the service started.\n"
           "# TYPE qm384_alarm_raised_total counter\n";
    for (const Slot &s : slots_)
        out << "qm384_alarm_raised_total{alarm=\"" << s.alarm->name << "\"} " << s.raised << "\n";
    out << "# HELP qm384_alarm_action_failures_total Actions of the alarm that failed.\n"
           "# TYPE qm384_alarm_action_failures_total counter\n";
    for (const Slot &s : slots_)
        for (const Action action : all_actions)
            out << "qm384_alarm_action_failures_total{alarm=\"" << s.alarm->name << "\",action=\""
                << action_name(action) << "\"} " << s.failures[static_cast<std::size_t>(action)]
                << "\n";
    return out.str();
}

// "NAME STATE ACKED SINCE VALUE": what an active or latched alarm was, for after a restart.
std::string Board::kept_text() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::string out;
    for (const Slot &s : slots_) {
        const Kept kept = s.rule.kept();
        if (!kept.active && !kept.latched)
            continue;
        out += s.alarm->name + (kept.active ? " active " : " latched ") +
               (kept.acked ? "1 " : "0 ") + (s.since ? acquisition::utc_text(*s.since) : "-") +
               " " + (s.value ? value_text(s.value) : "-") + "\n";
    }
    return out;
}

void Board::restore(const std::string &kept_text) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::istringstream in(kept_text);
    std::string name, state, acked, since, value;
    while (in >> name >> state >> acked >> since >> value) {
        for (Slot &s : slots_) {
            if (s.alarm->name != name || (state != "active" && state != "latched"))
                continue;
            s.rule.restore({state == "active", state == "latched", acked == "1"});
            s.shown = s.rule.state();
            s.acked = s.rule.acked();
            s.since = acquisition::parse_utc(since);
            char *end = nullptr;
            const double v = std::strtod(value.c_str(), &end);
            if (value != "-" && end == value.c_str() + value.size())
                s.value = v;
            s.changed = ++seq_;
        }
    }
}

void Board::count_failure(std::size_t alarm, Action action, const std::string &message) {
    std::lock_guard<std::mutex> lock(mutex_);
    Slot &s = slots_[alarm];
    ++s.failures[static_cast<std::size_t>(action)];
    s.failure = std::string(action_name(action)) + ": " + message;
    s.changed = ++seq_;
}

void Board::clear_failure(std::size_t alarm, Action action) {
    std::lock_guard<std::mutex> lock(mutex_);
    Slot &s = slots_[alarm];
    if (s.failure.rfind(std::string(action_name(action)) + ":", 0) != 0)
        return;
    s.failure.clear();
    s.changed = ++seq_;
}

std::vector<Event> Board::take_events(std::chrono::milliseconds bound) {
    std::unique_lock<std::mutex> lock(mutex_);
    queued_.wait_for(lock, bound, [this] { return stopped_ || !events_.empty(); });
    std::vector<Event> out(events_.begin(), events_.end());
    events_.clear();
    return out;
}

void Board::stop() {
    std::lock_guard<std::mutex> lock(mutex_);
    stopped_ = true;
    queued_.notify_all();
}

bool Board::stopped() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return stopped_;
}

} // namespace qm384::service::alarms
