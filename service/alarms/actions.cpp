#include "service/alarms/actions.h"

#include "service/alarms/capture_file.h"
#include "service/alarms/run_command.h"

namespace qm384::service::alarms {

Actions::Actions(Board &board, const Converters &converters, const record::RecordFolder &folder,
                 std::ostream &journal)
    : board_(board), converters_(converters), folder_(folder), journal_(journal),
      lanes_(board.alarms().size()) {
    for (std::size_t k = 0; k < lanes_.size(); ++k) {
        const config::Alarm &a = *board.alarms()[k];
        Lanes &l = lanes_[k];
        if (!a.command.empty())
            l.command = std::make_unique<Lane>(
                1, [this, &l](const Event &e) { command(e, l.command_outcome); });
        if (a.webhook) {
            l.hook = std::make_unique<Webhook>(*a.webhook);
            if (refusal_.empty() && !l.hook->refusal().empty())
                refusal_ = "alarm " + a.name + ": " + l.hook->refusal();
            l.webhook = std::make_unique<Lane>(
                webhook_room, [this, &l](const Event &e) { webhook(e, l.webhook_outcome); });
        }
        if (a.capture)
            l.capture = std::make_unique<Lane>(
                SIZE_MAX, [this, &l](const Event &e) { capture(e, l.capture_outcome); });
    }
}

Actions::~Actions() {
    lanes_.clear();
}

void Actions::take(const Event &e) {
    Lanes &l = lanes_[e.alarm];
    if (l.command)
        l.command->push(e);
    if (l.webhook && !l.webhook->push(e))
        board_.count_failure(e.alarm, Action::webhook,
                             "an event dropped: " + std::to_string(webhook_room) + " wait already");
    if (l.capture && e.kind == EventKind::raised)
        l.capture->push(e);
}

void Actions::say(const std::string &line) {
    std::lock_guard<std::mutex> lock(journal_mutex_);
    journal_ << line << std::endl;
}

void Actions::result(std::size_t alarm, Action action, Outcome &outcome,
                     const std::string &failure) {
    const std::string name = board_.alarms()[alarm]->name;
    if (failure.empty()) {
        if (outcome.failing)
            say("qm384: alarm " + name + " " + action_name(action) + " works again");
        outcome.failing = false;
        board_.clear_failure(alarm, action);
        return;
    }
    board_.count_failure(alarm, action, failure);
    if (!outcome.failing)
        say("qm384: alarm " + name + " " + action_name(action) + " failed: " + failure);
    outcome.failing = true;
}

void Actions::command(const Event &e, Outcome &outcome) {
    const config::Alarm &a = *board_.alarms()[e.alarm];
    const std::string failure =
        run_command(command_argv(a.command, e), command_limit, [&](const std::string &line) {
            say("qm384: alarm " + a.name + " command: " + line);
        });
    result(e.alarm, Action::command, outcome, failure);
}

// Retried with back-off, 1 s doubling up to a minute, until it went through or five minutes
// have passed.
void Actions::webhook(const Event &e, Outcome &outcome) {
    Lanes &l = lanes_[e.alarm];
    const std::string body = event_json(e);
    const auto start = acquisition::Clock::now();
    std::chrono::milliseconds wait = std::chrono::seconds(1);
    for (;;) {
        const std::string failure = l.hook->post(body, webhook_bound);
        result(e.alarm, Action::webhook, outcome, failure);
        if (failure.empty() || acquisition::Clock::now() + wait - start > webhook_retries_for ||
            !l.webhook->pause(wait))
            return;
        wait = std::min<std::chrono::milliseconds>(2 * wait, std::chrono::minutes(1));
    }
}

void Actions::capture(const Event &e, Outcome &outcome) {
    const config::Alarm &a = *board_.alarms()[e.alarm];
    const Converter &c = *converters_[board_.converter_of(e.alarm)];
    // Written whole once `after` has passed, whatever the alarm did meanwhile.
    const auto left = e.steady + a.capture->after - acquisition::Clock::now();
    if (left.count() > 0 && !lanes_[e.alarm].capture->pause(
                                std::chrono::duration_cast<std::chrono::milliseconds>(left) +
                                std::chrono::milliseconds(1)))
        return; // stopping
    result(e.alarm, Action::capture, outcome, write_capture(folder_, c, a, e));
}

} // namespace qm384::service::alarms
