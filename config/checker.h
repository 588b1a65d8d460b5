// What every part of the file's reading shares: the place of a key or value, and the checks of
// a value's type that refuse with "FILE:LINE:COLUMN: message".
#pragma once

#include "acquisition/durations.h"
#include "config/config.h"

// toml++ 3.3 (Debian's) takes a key after "[" or "[[" for granted before it checks for one
// (fixed upstream later): as an assert it aborts on a header such as [[[converter]], and as an
// assumption (clang with NDEBUG) it is undefined. Without it the parser reports the bad key
// as the parse error it is.
#include <toml++/impl/preprocessor.h>
#undef TOML_ASSERT_ASSUME
#define TOML_ASSERT_ASSUME(expr) static_assert(true)
#include <toml++/toml.h>

#include <cmath>
#include <filesystem>
#include <initializer_list>
#include <sstream>
#include <string>

namespace qm384::config {

// Longer strings are mistakes or attacks; paths and URLs fit well within this.
constexpr std::size_t longest_text = 4096;

inline Position position_of(const toml::source_region &region) {
    return {region.begin.line, region.begin.column};
}

inline Span span_of(const toml::key &key, const toml::node &value) {
    return {position_of(key.source()), {value.source().end.line, value.source().end.column}};
}

class Checker {
  public:
    explicit Checker(const std::string &path) : path(path) {
        folder = std::filesystem::absolute(std::filesystem::path(path)).parent_path();
    }

    [[noreturn]] void fail(const toml::source_region &where, const std::string &message) const {
        std::ostringstream text;
        text << path << ':' << where.begin.line << ':' << where.begin.column << ": " << message;
        throw Error(text.str());
    }

    // Every key of the table is one of these.
    void known_keys(const toml::table &table, std::initializer_list<const char *> keys,
                    const std::string &where) const {
        for (auto &&[key, node] : table) {
            bool known = false;
            std::string names;
            for (const char *k : keys) {
                known = known || key.str() == k;
                names += (names.empty() ? "" : ", ") + std::string(k);
            }
            if (!known)
                fail(key.source(), "unknown key \"" + std::string(key.str()) + "\" in " + where +
                                       " (" + names + ")");
        }
    }

    const toml::table &table(const toml::node &node, const std::string &what) const {
        if (!node.is_table())
            fail(node.source(), what + " must be a table");
        return *node.as_table();
    }

    std::string text(const toml::node &node, const std::string &what) const {
        if (!node.is_string())
            fail(node.source(), what + " must be a string");
        const std::string &value = node.as_string()->get();
        if (value.size() > longest_text)
            fail(node.source(),
                 what + " is longer than " + std::to_string(longest_text) + " bytes");
        return value;
    }

    double number(const toml::node &node, const std::string &what) const {
        if (!node.is_number())
            fail(node.source(), what + " must be a number");
        // An integer too big for a double's exact range is still a number (value<double>
        // would give none).
        const double value = node.is_integer() ? static_cast<double>(node.as_integer()->get())
                                               : node.as_floating_point()->get();
        if (!std::isfinite(value))
            fail(node.source(), what + " must be a finite number");
        return value;
    }

    std::int64_t integer(const toml::node &node, const std::string &what) const {
        if (!node.is_integer())
            fail(node.source(), what + " must be an integer");
        return node.as_integer()->get();
    }

    Nanoseconds duration(const toml::node &node, const std::string &what) const {
        const std::string value = text(node, what);
        const std::optional<Nanoseconds> d = acquisition::parse_duration(value);
        if (!d)
            fail(node.source(), what + ": " + acquisition::check_duration_text(value));
        return *d;
    }

    std::string file(const toml::node &node, const std::string &what) const {
        const std::string value = text(node, what);
        if (value.empty())
            fail(node.source(), what + " must name a file or folder");
        const std::filesystem::path p(value);
        return p.is_absolute() ? value : (folder / p).lexically_normal().string();
    }

    std::string path;
    std::filesystem::path folder;
};

} // namespace qm384::config
