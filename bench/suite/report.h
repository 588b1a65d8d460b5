// The suite's one table on the terminal and the same figures as JSON.
#pragma once

#include "bench/suite/row.h"

#include <cstdio>
#include <string>
#include <vector>

namespace bench {

struct Machine {
    std::string cpu;
    unsigned cores = 0;
    std::string kernel;
    std::string date;
};

Machine this_machine();
void print_table(std::FILE *out, const Machine &machine, const std::vector<Row> &rows);
// Throws when the file cannot be written.
void write_json(const std::string &path, const Machine &machine, const std::vector<Row> &rows);

} // namespace bench
