#include "bench/suite/row.h"

#include <utility>

namespace bench {

Row row_of(std::string name, std::string unit, std::vector<double> samples) {
    Row r;
    r.name = std::move(name);
    r.unit = std::move(unit);
    r.figure = summarize(std::move(samples));
    return r;
}

Row not_run(std::string name, std::string note) {
    Row r;
    r.name = std::move(name);
    r.verdict = Verdict::not_run;
    r.note = std::move(note);
    return r;
}

Verdict verdict_of(bool met) {
    return met ? Verdict::pass : Verdict::fail;
}

} // namespace bench
