// qm384_soak EXCHANGES RATE SEED: for each fault kind, EXCHANGES reads of a
// simulated converter that misbehaves on a known share of requests. Every
// good reply must come through as a success with the values sent, every fault
// must fail with its code, and the process ends holding no more descriptors
// and no more memory than after its first round (the warm-up).
#include "qm384.h"
#include "tests/faults/open_fds.h"
#include "tests/support/sim_process.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using support::sim_port;

constexpr uint32_t timeout_ms = 250;
const std::array<int16_t, 8> sent = {1, 2, 3, 4, 5, 6, 7, 8};

struct Kind {
    const char *fault;
    uint8_t error; // what the caller must see for it
};

constexpr Kind kinds[] = {
    {"bad-checksum", QM384_CONTROL_SUM_ERROR},
    {"short", QM384_RX_ERROR},
    {"silence", QM384_RX_ERROR},
};

long resident_kib() {
    long pages = 0, resident = 0;
    std::FILE *f = std::fopen("/proc/self/statm", "r");
    if (f == nullptr)
        return -1;
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
        resident = -1;
    std::fclose(f);
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// The number after `name` in the simulator's counts.
unsigned long count(const std::vector<std::string> &lines, const std::string &name) {
    for (const std::string &line : lines) {
        if (line.compare(0, name.size() + 1, name + " ") == 0)
            return std::stoul(line.substr(name.size() + 1));
    }
    return ~0UL;
}

struct Tally {
    unsigned long successes = 0, failures = 0, wrong = 0;
};

// One read; a failure starts over from empty queues, as a caller should.
void exchange(std::mt19937 &random, const Kind &kind, Tally &t) {
    std::array<int16_t, 8> values;
    values.fill(0x5A5A);
    uint8_t error = 0xEE;
    const bool all = random() % 2 == 0;
    const int channel = static_cast<int>(random() % 8);
    const int result =
        all ? QM384_Read_All_Channel(values.data(), &error)
            : QM384_Read_Channel(static_cast<uint8_t>(channel + 1), &values[0], &error);
    if (result == 1) {
        ++t.successes;
        const bool right = all ? values == sent : values[0] == sent[channel];
        t.wrong += !right || error != QM384_NO_ERROR;
        return;
    }
    ++t.failures;
    t.wrong += error != kind.error || values[0] != 0x5A5A;
    QM384_Close();
    if (!QM384_Open(sim_port, timeout_ms))
        ++t.wrong;
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: qm384_soak EXCHANGES RATE SEED\n");
        return 2;
    }
    const unsigned long exchanges = std::strtoul(argv[1], nullptr, 10);
    const std::string rate = argv[2];
    const std::string seed = argv[3];
    std::mt19937 random(static_cast<unsigned>(std::strtoul(argv[3], nullptr, 10)));

    bool ok = true;
    int fds_warm = -1;
    long rss_warm = -1;
    unsigned long total = 0, injected = 0, survived = 0;
    for (const Kind &kind : kinds) {
        Tally t;
        std::vector<std::string> counts;
        {
            support::SimProcess sim({"--instant", "--values", "1,2,3,4,5,6,7,8", "--fault",
                                     kind.fault, "--fault-rate", rate, "--seed", seed});
            if (!QM384_Open(sim_port, timeout_ms)) {
                std::fprintf(stderr, "soak: cannot open the simulated converter\n");
                return 1;
            }
            for (unsigned long k = 0; k < exchanges; ++k)
                exchange(random, kind, t);
            QM384_Close();
            counts = sim.stop_and_count();
        }
        if (fds_warm < 0) {
            fds_warm = faults::open_fds();
            rss_warm = resident_kib();
        }
        const unsigned long good = count(counts, "good"), faulty = count(counts, "faulty");
        const bool kind_ok = t.wrong == 0 && t.successes == good && t.failures == faulty &&
                             count(counts, "requests") == exchanges;
        std::printf("soak %-12s exchanges %lu  faults injected %lu  failed as they should %lu  "
                    "good replies %lu  successes %lu  wrong %lu  %s\n",
                    kind.fault, exchanges, faulty, t.failures, good, t.successes, t.wrong,
                    kind_ok ? "ok" : "FAILED");
        ok = ok && kind_ok;
        total += exchanges;
        injected += faulty;
        survived += t.wrong == 0 ? t.failures : 0;
    }
    const int fds_end = faults::open_fds();
    const long rss_end = resident_kib();
    const bool steady = fds_end == fds_warm && rss_end - rss_warm < 256;
    std::printf("soak total: %lu exchanges, %lu faults injected, %lu survived; fds %d -> %d, "
                "rss %ld -> %ld KiB  %s\n",
                total, injected, survived, fds_warm, fds_end, rss_warm, rss_end,
                steady ? "ok" : "FAILED");
    return ok && steady ? 0 : 1;
}
