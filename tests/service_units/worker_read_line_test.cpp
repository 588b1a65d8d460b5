// Reading a worker's stdout line by line: lines split anyhow across reads come back whole, and
// a worker that writes on without a newline is cut off after a bounded read.
#include "service/workers/worker_process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace qm384::service::workers {
namespace {

// Gives `text` in pieces of `piece` bytes, then (when endless) 'x' for ever.
class ScriptedWorker final : public WorkerProcess {
  public:
    ScriptedWorker(std::string text, std::size_t piece, bool endless)
        : text_(std::move(text)), piece_(piece), endless_(endless) {}
    std::int64_t pid() const override { return 1; }
    bool write_input(std::string_view) override { return false; }
    void close_input() override {}
    void kill() override {}
    std::string wait() override { return ""; }
    std::size_t given = 0;

  protected:
    std::size_t read_some(char *into, std::size_t size) override {
        const std::size_t left = text_.size() - std::min(given, text_.size());
        std::size_t n = std::min({size, piece_, left});
        std::memcpy(into, text_.data() + (text_.size() - left), n);
        if (n == 0 && endless_) {
            n = size;
            std::memset(into, 'x', n);
        }
        given += n;
        return n;
    }

  private:
    std::string text_;
    std::size_t piece_;
    bool endless_;
};

std::vector<std::string> lines_of(WorkerProcess &worker) {
    std::vector<std::string> lines;
    for (std::string line; worker.read_line(line);)
        lines.push_back(line);
    return lines;
}

TEST(WorkerReadLine, LinesSplitAcrossReadsComeBackWhole) {
    const std::string text = "first line\nsecond\n\nlast without end";
    for (const std::size_t piece : {1u, 3u, 7u, 4096u}) {
        ScriptedWorker worker(text, piece, false);
        EXPECT_EQ(lines_of(worker), (std::vector<std::string>{"first line", "second", ""}))
            << piece;
        EXPECT_FALSE(worker.too_long()) << piece;
    }
}

TEST(WorkerReadLine, AnEndlessLineIsCutOffAfterABoundedRead) {
    for (const std::string &before : {std::string(), std::string("a good line\n")}) {
        ScriptedWorker worker(before, 4096, true);
        const std::vector<std::string> lines = lines_of(worker);
        EXPECT_EQ(lines.size(), before.empty() ? 0u : 1u);
        EXPECT_TRUE(worker.too_long());
        EXPECT_LE(worker.given, before.size() + WorkerProcess::longest_line + 4096);
    }
}

} // namespace
} // namespace qm384::service::workers
