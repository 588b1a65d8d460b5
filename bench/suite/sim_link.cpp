#include "bench/suite/sim_link.h"

#include <cstdlib>
#include <fstream>

namespace bench {

double log_rate(const std::string &csv) {
    std::ifstream in(csv);
    std::string line;
    std::getline(in, line); // header
    double first = -1, last = -1;
    int rows = 0;
    while (std::getline(in, line)) {
        const std::size_t comma = line.find(',');
        const double elapsed = std::atof(line.c_str() + comma + 1);
        first = rows == 0 ? elapsed : first;
        last = elapsed;
        ++rows;
    }
    // Rows bound intervals: 5 rows from 1.0 to 3.0 s give 4 / 2 = 2.
    return rows > 1 && last > first ? (rows - 1) / (last - first) : 0;
}

} // namespace bench
