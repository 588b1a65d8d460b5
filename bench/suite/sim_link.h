// qm384-sim on a pseudo-terminal behind a link of its own, for the rows that run the tool, and
// the rate of the CSV log such a run writes.
#pragma once

#include "bench/suite/process.h"
#include "bench/suite/sections.h"

#include <memory>
#include <string>

namespace bench {

// A simulator behind a link of its own, as a user's by-id link would be.
class SimLink {
  public:
    // The link and the simulator's log in the logs folder, named after `name`.
    SimLink(const Paths &paths, const std::string &name, bool instant)
        : link(paths.logs + "/" + name + "-link") {
        Launch launch;
        launch.argv = {paths.bin + "/qm384-sim", "--lifeline", "--link", link};
        if (instant)
            launch.argv.push_back("--instant");
        launch.pipe_stdin = true;
        launch.pipe_stdout = true;
        launch.stderr_path = paths.logs + "/" + name + "-sim.log";
        process = std::make_unique<Process>(launch);
        started = !process->read_line(5000).empty();
    }
    std::string link;
    bool started = false;

  private:
    std::unique_ptr<Process> process;
};

// Readings per second between the first and the last row of a CSV log.
double log_rate(const std::string &csv);

} // namespace bench
