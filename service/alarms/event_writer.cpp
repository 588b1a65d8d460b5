#include "service/alarms/event_writer.h"

#include "service/alarms/kept_file.h"

#include <cerrno>
#include <cstring>

namespace qm384::service::alarms {
namespace {

constexpr auto tick_period = std::chrono::milliseconds(250);

} // namespace

EventWriter::EventWriter(Board &board, const record::RecordFolder &folder, std::ostream &journal,
                         std::function<void(const Event &)> then)
    : board_(board), folder_(folder), journal_(journal), then_(std::move(then)),
      kept_(board.kept_text()) {}

EventWriter::~EventWriter() {
    board_.stop(); // also when serve ends early
    join();
    if (events_ != nullptr)
        std::fclose(events_);
}

void EventWriter::start() {
    thread_ = std::thread([this] { run(); });
}

void EventWriter::join() {
    if (thread_.joinable())
        thread_.join();
}

void EventWriter::run() {
    for (;;) {
        const bool last = board_.stopped();
        // A converter that sends nothing at all goes stale too: time passing is looked at here.
        board_.tick(acquisition::Clock::now(), std::chrono::system_clock::now());
        const std::vector<Event> events = board_.take_events(tick_period);
        for (const Event &e : events)
            write(e);
        // The actions before the kept file, whose sync may take a disk's while.
        for (const Event &e : events)
            then_(e);
        if (!events.empty()) {
            std::string kept = board_.kept_text();
            if (kept != kept_) {
                if (const std::string refusal = write_kept(folder_, kept); !refusal.empty())
                    journal_ << "qm384: alarms: " << refusal << std::endl;
                else
                    kept_ = std::move(kept);
            }
        }
        if (last && events.empty())
            return;
    }
}

void EventWriter::write(const Event &e) {
    journal_ << "qm384: alarm " << e.name << " " << event_name(e.kind) << ": " << e.converter
             << (e.channel.empty() ? "" : " " + e.channel)
             << (e.value ? " = " + value_text(e.value) : "")
             << (e.value && !e.unit.empty() ? " " + e.unit : "") << " (" << e.severity << ")"
             << std::endl;
    const std::string path = folder_.path() + "/" + events_file_name;
    if (events_ == nullptr)
        events_ = std::fopen(path.c_str(), "ab");
    const std::string line = event_json(e) + "\n";
    const bool written =
        events_ != nullptr && std::fputs(line.c_str(), events_) >= 0 && std::fflush(events_) == 0;
    if (!written && !events_failing_)
        journal_ << "qm384: alarms: cannot append to " << path << ": " << std::strerror(errno)
                 << std::endl;
    if (!written && events_ != nullptr) {
        std::fclose(events_); // opened again for the next event: the disk may have room by then
        events_ = nullptr;
    }
    events_failing_ = !written;
}

} // namespace qm384::service::alarms
