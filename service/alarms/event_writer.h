// Where every event goes off the readings' path, on a thread of its own: one line in the journal
// (serve's stderr), one in alarms.jsonl in the record folder (appended, flushed, never
// rewritten), and the file of kept states whenever they change. The same thread lets the
// stale rules see time pass, four times a second.
#pragma once

#include "service/alarms/board.h"
#include "service/record/record_folder.h"

#include <cstdio>
#include <functional>
#include <ostream>
#include <thread>

namespace qm384::service::alarms {

constexpr const char *events_file_name = "alarms.jsonl";

class EventWriter {
  public:
    // `then`: each event once written, on the writer's thread (the actions start there).
    EventWriter(Board &board, const record::RecordFolder &folder, std::ostream &journal,
                std::function<void(const Event &)> then);
    ~EventWriter();
    EventWriter(const EventWriter &) = delete;
    EventWriter &operator=(const EventWriter &) = delete;

    void start();
    // Once the board has stopped: writes what is left, then returns.
    void join();

  private:
    void run();
    void write(const Event &event);

    Board &board_;
    const record::RecordFolder &folder_;
    std::ostream &journal_;
    std::function<void(const Event &)> then_;
    std::FILE *events_ = nullptr;
    bool events_failing_ = false; // said once, until a write goes through again
    std::string kept_;
    std::thread thread_;
};

} // namespace qm384::service::alarms
