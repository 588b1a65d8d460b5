// qm384-sim: plays a QM384 converter on a pseudo-terminal. See usage_text in
// options.cpp for the command line.
#include "sim/command.h"
#include "sim/line.h"
#include "sim/options.h"
#include "sim/server.h"
#include "sim/wakeups.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif

namespace {

using namespace qm384::sim;

// Replaces the file at path with four lines of name and count. A file that cannot be opened gives
// a message only, so main's exit status stays that of the command or 0.
void write_stats(const std::string &path, const Stats &s) {
    std::FILE *f = std::fopen(path.c_str(), "w");
    if (!f) {
        std::fprintf(stderr, "qm384-sim: cannot write %s: %s\n", path.c_str(),
                     std::strerror(errno));
        return;
    }
    std::fprintf(f, "requests %llu\ngood %llu\nfaulty %llu\nstray %llu\n",
                 static_cast<unsigned long long>(s.requests),
                 static_cast<unsigned long long>(s.good), static_cast<unsigned long long>(s.faulty),
                 static_cast<unsigned long long>(s.stray));
    std::fclose(f);
}

// Returns 1 so that main can report and leave in one statement. A command that does not start
// ignores this value and gives 127 instead, as shells do for a command not found.
int fail(const std::string &message) {
    std::fprintf(stderr, "qm384-sim: %s\n", message.c_str());
    return 1;
}

} // namespace

int main(int argc, char **argv) {
    const ParsedOptions parsed = parse_options(std::vector<std::string>(argv + 1, argv + argc));
    if (parsed.help) {
        std::fputs(usage_text, stdout);
        return 0;
    }
    if (!parsed.error.empty()) {
        std::fprintf(stderr, "qm384-sim: %s\n%s", parsed.error.c_str(), usage_text);
        // 2 marks a bad command line, apart from the 1 for a failure to set up.
        return 2;
    }
    const Options &options = parsed.options;
#ifdef __linux__
    prctl(PR_SET_TIMERSLACK, 1UL); // byte times are 87 us; the default slack is 50 us
#endif

    std::FILE *log = nullptr;
    if (!options.log.empty() && !(log = std::fopen(options.log.c_str(), "a")))
        return fail("cannot open " + options.log + ": " + std::strerror(errno));
    std::string error;
    Line line;
    if (!line.open(options.link, error))
        return fail(error);
    const std::string &device = line.path();
    Wakeups wakeups;
    // The handlers are in place before the command starts, so the end of even a very short command
    // is noticed.
    if (!wakeups.install(options.lifeline, error))
        return fail(error);
    Server server(options, line, wakeups, log);

    pid_t command = -1;
    if (options.com) {
        command = start_command(options.command, *options.com, device, error);
        if (command < 0) {
            fail(error);
            return 127;
        }
    } else {
        std::printf("%s\n", device.c_str());
        // Into a pipe standard output is fully buffered, so without the flush a script waiting for
        // the path would not get it while the simulator serves.
        std::fflush(stdout);
    }

    int status = 0;
    // Without a command the first end of run finishes the simulator. With one, a stop or the end
    // of the lifeline is passed on as a signal and the loop goes on until the child event; after a
    // hang-up run is simply called again and waits.
    for (;;) {
        const Server::End end = server.run();
        if (command < 0)
            break;
        // With a command the simulator lives as long as the command does.
        if (end == Server::End::child) {
            status = reap_command(command);
            if (status >= 0)
                break;
        } else if (end == Server::End::stop) {
            kill(command, wakeups.stop_signal());
        } else if (end == Server::End::lifeline_ended) {
            kill(command, SIGTERM);
        }
    }

    if (!options.stats.empty())
        write_stats(options.stats, server.stats());
    if (log)
        std::fclose(log);
    return status;
}
