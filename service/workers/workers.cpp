#include "service/workers/workers.h"

#include "service/workers/worker_line.h"

#include <algorithm>
#include <cstdio>

namespace qm384::service::workers {
namespace {

using namespace std::chrono_literals;

constexpr auto first_pause = 250ms;
constexpr auto longest_pause = 10s;
constexpr auto ran_well = 30s;
constexpr auto stall_check = 100ms;
// A stalled worker is ended once it has been silent this many times its quiet time.
constexpr int stall_restart_factor = 4;

// How long a worker that reads may be silent: a reading's time-out and two intervals.
std::chrono::nanoseconds quiet_time(const ConverterInfo &info) {
    return std::chrono::milliseconds(info.timeout_ms) + 2 * info.interval;
}

// A duration as serve-worker's --interval takes it, to the nanosecond.
std::string duration_text(std::chrono::nanoseconds d) {
    char text[40];
    std::snprintf(text, sizeof text, "%lld.%03lldus", static_cast<long long>(d.count() / 1000),
                  static_cast<long long>(d.count() % 1000));
    return text;
}

std::string seconds_text(std::chrono::nanoseconds d) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f s", std::chrono::duration<double>(d).count());
    return text;
}

} // namespace

std::vector<std::string> worker_arguments(const ConverterInfo &info) {
    return {"serve-worker",
            "-p",
            info.port,
            "--name",
            info.name,
            "--interval",
            duration_text(info.interval),
            "--timeout",
            std::to_string(info.timeout_ms) + "ms"};
}

Workers::Workers(Converters &converters, acquisition::Clock::time_point origin, Sink sink,
                 std::ostream &log)
    : converters_(converters), origin_(origin), sink_(std::move(sink)), log_(log),
      slots_(converters.size()) {
    WorkerProcess::hold_program();
}

Workers::~Workers() {
    stop();
}

void Workers::start() {
    for (std::size_t k = 0; k < slots_.size(); ++k)
        slots_[k].thread = std::thread([this, k] { watch(k); });
    stall_watch_ = std::thread([this] { look_for_stalls(); });
}

void Workers::look_for_stalls() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!changed_.wait_for(lock, stall_check, [this] { return stopping_; })) {
        const auto now = acquisition::Clock::now();
        for (std::size_t k = 0; k < slots_.size(); ++k) {
            Slot &slot = slots_[k];
            if (!slot.process || !slot.heard || !slot.ended_for.empty())
                continue;
            const ConverterInfo &info = converters_[k]->info;
            const auto silent = now - *slot.heard;
            if (silent >= stall_restart_factor * quiet_time(info)) {
                slot.ended_for = "sent nothing for " + seconds_text(silent);
                slot.process->kill();
            } else if (silent >= quiet_time(info) && !slot.stalled) {
                slot.stalled = true;
                converters_[k]->feed.set_stalled();
                say("qm384: " + info.name + ": the worker (pid " +
                    std::to_string(slot.process->pid()) + ") sent nothing for " +
                    seconds_text(silent) + ": stalled");
            }
        }
    }
}

void Workers::stop(std::chrono::milliseconds bound) {
    std::unique_lock<std::mutex> lock(mutex_);
    stopping_ = true;
    for (Slot &s : slots_) {
        if (s.process)
            s.process->close_input();
    }
    changed_.notify_all();
    const bool all_ended = changed_.wait_for(lock, bound, [&] {
        return std::all_of(slots_.begin(), slots_.end(),
                           [](const Slot &s) { return s.done || !s.thread.joinable(); });
    });
    for (std::size_t k = 0; !all_ended && k < slots_.size(); ++k) {
        if (slots_[k].process) {
            say("qm384: " + converters_[k]->info.name + ": the worker did not end; ending it");
            slots_[k].process->kill();
        }
    }
    lock.unlock();
    for (Slot &s : slots_) {
        if (s.thread.joinable())
            s.thread.join();
    }
    if (stall_watch_.joinable())
        stall_watch_.join();
}

void Workers::say(const std::string &line) {
    // One write for the whole line, so that the lines of several threads never mix.
    log_.write((line + '\n').data(), static_cast<std::streamsize>(line.size() + 1));
    log_.flush();
}

void Workers::watch(std::size_t index) {
    Converter &converter = *converters_[index];
    Slot &slot = slots_[index];
    const std::vector<std::string> args = worker_arguments(converter.info);
    const std::string &name = converter.info.name;
    std::chrono::nanoseconds pause = first_pause;
    std::uint64_t restarts = 0;
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stopping_) {
        lock.unlock();
        const auto began = acquisition::Clock::now();
        std::string error;
        std::unique_ptr<WorkerProcess> started = WorkerProcess::start(args, error);
        std::string how;
        if (started) {
            WorkerProcess &process = *started;
            lock.lock();
            slot.process = std::move(started);
            slot.heard.reset();
            slot.stalled = false;
            slot.ended_for.clear();
            if (stopping_)
                process.close_input();
            lock.unlock();
            converter.feed.set_worker(process.pid(), restarts);
            converter.on_demand.set_asker(
                [&process] { return process.write_input(std::string(ask_line) + '\n'); });
            std::string line;
            std::string broken;
            while (process.read_line(line)) {
                const std::optional<acquisition::Sample> sample = parse_worker_line(line, origin_);
                lock.lock();
                // A worker whose device is gone waits for it in silence.
                if (sample && sample->status == acquisition::Status::gone)
                    slot.heard.reset();
                else
                    slot.heard = acquisition::Clock::now();
                slot.stalled = false;
                lock.unlock();
                converter.on_demand.heard();
                if (!sample) {
                    broken = "wrote a line that is not a sample";
                    break;
                }
                sink_(index, *sample);
            }
            if (process.too_long())
                broken = "wrote more than " + std::to_string(WorkerProcess::longest_line) +
                         " bytes without a newline";
            converter.on_demand.set_asker(nullptr);
            if (!broken.empty())
                process.kill();
            how = process.wait();
            converter.feed.set_worker(0, restarts);
            lock.lock();
            if (broken.empty())
                broken = slot.ended_for;
            how = "the worker (pid " + std::to_string(process.pid()) + ") " +
                  (broken.empty() ? "ended" : broken + "; ended it") +
                  (how.empty() ? "" : " (" + how + ")");
            slot.process.reset();
        } else {
            how = error;
            lock.lock();
        }
        if (stopping_)
            break;
        if (acquisition::Clock::now() - began >= ran_well)
            pause = first_pause;
        say("qm384: " + name + ": " + how + "; starting it again in " + seconds_text(pause));
        changed_.wait_for(lock, pause, [this] { return stopping_; });
        pause = std::min<std::chrono::nanoseconds>(pause * 2, longest_pause);
        ++restarts;
        // Also a start that failed: it counts as one, though no worker ran.
        converter.feed.set_worker(0, restarts);
    }
    slot.done = true;
    changed_.notify_all();
}

} // namespace qm384::service::workers
