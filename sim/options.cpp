#include "sim/options.h"

#include <charconv>
#include <string_view>

namespace qm384::sim {

const char usage_text[] =
    "usage: qm384-sim [OPTIONS] [--com N -- COMMAND [ARGS...]]\n"
    "Plays a QM384 converter on a pseudo-terminal.\n"
    "  --values V1,...,V8   fixed values (decimal, -32768..65535 taken as 16-bit patterns)\n"
    "                       instead of the moving default signals\n"
    "  --values-file FILE   the values from FILE (V1,...,V8 as for --values), read again at each\n"
    "                       request when the file changed: replace it (write beside, rename) to\n"
    "                       move them while the simulator runs\n"
    "  --instant            no pacing; answer as fast as possible\n"
    "  --fault KIND         misbehave; KIND is one of:\n"
    "                         bad-checksum     check byte off by one\n"
    "                         short            send all but the last byte of the reply\n"
    "                         split:MS         send the last byte of the reply MS milliseconds "
    "late\n"
    "                         late:MS          send the whole reply MS milliseconds late\n"
    "                         silence          send nothing\n"
    "                         extra:N          send N extra bytes (0xAA) after the reply\n"
    "                         hangup           close the master (hang up) instead of replying\n"
    "                         garbage:N        send N bytes 0x55 before the reply\n"
    "                         trickle:MS       send the reply one byte every MS milliseconds\n"
    "  --fault-after N      answer the first N requests well, then apply the fault (default 0)\n"
    "  --fault-every K      apply the fault only to every K-th request after that (default 1)\n"
    "  --fault-count M      apply the fault M times at the most\n"
    "  --fault-rate P       apply the fault to each such request with probability P (0..1)\n"
    "  --seed S             seed for --fault-rate (default 1)\n"
    "  --hangup-after N     after answering N requests, hang up at the next one\n"
    "  --link PATH          serve through the symlink PATH (default: one in a fresh\n"
    "                       directory under /tmp); removed at exit. Once the last host has\n"
    "                       closed the port it points at a fresh pseudo-terminal that\n"
    "                       keeps the line settings and nothing else (no exclusive flag)\n"
    "  --log FILE           append one line per request (\"63 30 39\") and per dropped byte\n"
    "                       (\"stray XX\")\n"
    "  --stats FILE         at exit, write the counts requests, good, faulty and stray\n"
    "  --lifeline           exit when standard input reaches end of file\n"
    "  --com N -- CMD...    run CMD with QM384_COM<N> set to the link and exit with its\n"
    "                       status (128+signal when a signal ended it)\n"
    "Without --com the link is printed on standard output once it is ready, and the\n"
    "simulator serves until SIGTERM, SIGINT or SIGHUP. After a hang-up it exits.\n";

namespace {

// True only if the whole text is one number that fits Number. from_chars takes no leading blanks
// and no plus sign, reports overflow through error, and stops at the first character it cannot
// use, so "12x" fails on stop == end. For an unsigned Number a minus sign fails too.
template <class Number> bool parse_number(std::string_view text, Number &out) {
    const char *end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, out);
    return !text.empty() && error == std::errc() && stop == end;
}

} // namespace

// Fills out from a comma-separated list that must have exactly out.size() entries. An empty entry,
// as in "1,,2" or after a trailing comma, fails in parse_number. On failure out may already hold
// the first entries.
bool parse_values(std::string_view text, Values &out) {
    std::size_t k = 0;
    for (;;) {
        const std::size_t comma = text.find(',');
        std::int32_t v = 0;
        // The test of k comes first, so an entry too many is refused before anything is written
        // past the end. Without a comma, substr(0, npos) gives the rest of the text.
        if (k == out.size() || !parse_number(text.substr(0, comma), v) || v < -32768 || v > 65535)
            return false;
        // The conversion wraps modulo 65536: -1 and 65535 both store 65535, and -32768 stores
        // 32768.
        out[k++] = static_cast<std::uint16_t>(v);
        if (comma == std::string_view::npos)
            return k == out.size();
        text.remove_prefix(comma + 1);
    }
}

ParsedOptions parse_options(const std::vector<std::string> &args) {
    ParsedOptions r;
    Options &o = r.options;
    bool rate_given = false;
    bool limit_given = false;
    for (std::size_t k = 0; k < args.size(); ++k) {
        const std::string &a = args[k];
        if (a == "--") {
            o.command.assign(args.begin() + static_cast<std::ptrdiff_t>(k) + 1, args.end());
            if (o.command.empty())
                r.error = "-- must be followed by a command";
            break;
        }
        if (a == "--help" || a == "-h") {
            r.help = true;
            return r;
        }
        if (a == "--instant") {
            o.instant = true;
            continue;
        }
        if (a == "--lifeline") {
            o.lifeline = true;
            continue;
        }
        static const std::string_view with_value[] = {
            "--values",     "--fault", "--fault-after",  "--fault-every", "--fault-count",
            "--fault-rate", "--seed",  "--hangup-after", "--link",        "--log",
            "--stats",      "--com",   "--values-file"};
        bool known = false;
        for (std::string_view name : with_value)
            known = known || a == name;
        if (!known) {
            r.error = "unknown option " + a;
            return r;
        }
        if (k + 1 == args.size()) {
            r.error = a + " needs a value";
            return r;
        }
        const std::string &v = args[++k];
        bool good = true;
        if (a == "--values") {
            Values values{};
            good = parse_values(v, values);
            o.values = values;
        } else if (a == "--values-file") {
            o.values_file = v;
            good = !v.empty();
        } else if (a == "--fault") {
            const std::optional<Fault> f = parse_fault(v);
            good = f.has_value() && f->kind != FaultKind::none;
            if (good)
                o.fault = *f;
        } else if (a == "--fault-after") {
            good = parse_number(v, o.fault_after);
        } else if (a == "--fault-every") {
            good = parse_number(v, o.fault_every) && o.fault_every > 0;
        } else if (a == "--fault-count") {
            good = parse_number(v, o.fault_count);
            limit_given = true;
        } else if (a == "--fault-rate") {
            good = parse_number(v, o.fault_rate) && o.fault_rate >= 0.0 && o.fault_rate <= 1.0;
            rate_given = true;
        } else if (a == "--seed") {
            good = parse_number(v, o.seed);
        } else if (a == "--hangup-after") {
            std::uint64_t n = 0;
            good = parse_number(v, n);
            o.hangup_after = n;
        } else if (a == "--link") {
            o.link = v;
            good = !v.empty();
        } else if (a == "--log") {
            o.log = v;
            good = !v.empty();
        } else if (a == "--stats") {
            o.stats = v;
            good = !v.empty();
        } else { // --com
            int n = 0;
            good = parse_number(v, n) && n >= 0 && n <= 255;
            o.com = n;
        }
        if (!good) {
            r.error = "bad value for " + a + ": " + v;
            return r;
        }
    }
    if (r.error.empty() && o.com.has_value() != !o.command.empty())
        r.error = o.com ? "--com needs -- COMMAND" : "a COMMAND needs --com N";
    if (r.error.empty() && o.fault.kind == FaultKind::none &&
        (o.fault_after != 0 || o.fault_every != 1 || rate_given || limit_given))
        r.error = "--fault-after, --fault-every, --fault-count and --fault-rate need --fault";
    return r;
}

} // namespace qm384::sim
