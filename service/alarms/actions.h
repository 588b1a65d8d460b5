// What an alarm does at its events, each action in a lane of its own per alarm: its command
// (one run at a time, later events coalesced, killed after 10 s), its webhook (up to 100
// waiting, each retried with back-off for up to 5 minutes) and its capture (the converter's
// readings from `before` the raise to `after` it). A failure is counted on the board and said
// in the journal once, until the action works again.
#pragma once

#include "service/alarms/board.h"
#include "service/alarms/lane.h"
#include "service/alarms/webhook.h"
#include "service/record/record_folder.h"

#include <memory>
#include <mutex>
#include <ostream>
#include <vector>

namespace qm384::service::alarms {

constexpr auto command_limit = std::chrono::seconds(10);
constexpr std::size_t webhook_room = 100;
constexpr auto webhook_retries_for = std::chrono::minutes(5);
constexpr auto webhook_bound = std::chrono::seconds(10); // of one attempt

class Actions {
  public:
    Actions(Board &board, const Converters &converters, const record::RecordFolder &folder,
            std::ostream &journal);
    ~Actions(); // the lanes end first: their work reaches into the rest
    Actions(const Actions &) = delete;
    Actions &operator=(const Actions &) = delete;

    // Why an action cannot work (a webhook's token file others may read, ...): "" when all can.
    // Serve refuses to start on it.
    const std::string &refusal() const { return refusal_; }

    // From the event writer, once the event is in the files.
    void take(const Event &event);

  private:
    struct Outcome {
        bool failing = false; // said once, until the action works again
    };
    void say(const std::string &line);
    void result(std::size_t alarm, Action action, Outcome &outcome, const std::string &failure);
    void command(const Event &event, Outcome &outcome);
    void capture(const Event &event, Outcome &outcome);
    void webhook(const Event &event, Outcome &outcome);

    Board &board_;
    const Converters &converters_;
    const record::RecordFolder &folder_;
    std::ostream &journal_;
    std::mutex journal_mutex_;
    struct Lanes {
        Outcome command_outcome, webhook_outcome, capture_outcome;
        std::unique_ptr<Webhook> hook;
        std::unique_ptr<Lane> command, webhook, capture;
    };
    std::string refusal_;
    std::vector<Lanes> lanes_; // by alarm, in the board's order
};

} // namespace qm384::service::alarms
