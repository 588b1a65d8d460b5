// A folder of its own per test, readings made to order, and a store's life in one call.
#pragma once

#include "service/history/reader.h"
#include "service/history/store.h"

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace qm384::service::history::testing {

constexpr std::int64_t second_ns = 1'000'000'000;

class Folder {
  public:
    Folder();
    ~Folder();
    std::string file(const std::string &name) const { return (path_ / name).string(); }

  private:
    std::filesystem::path path_;
};

struct Given {
    std::size_t converter = 0;
    std::int64_t time_ns = 0;
    Values values{};
    SampleStatus status = SampleStatus::ok;
    std::uint8_t error = 0;
    std::int64_t round_trip_us = 2000;
};

Sample sample_of(const Given &g);

// Settings that keep every tier for ever: the tests' readings lie in the past.
StoreSettings keep_everything();

// Opens a store on path, adds the readings, and ends it (which commits them); what it said.
struct StoreLife {
    std::string journal;
    StoreStatus status; // just before the end
};
StoreLife write_all(const std::string &path, const std::vector<StoreConverter> &converters,
                    const std::vector<Given> &readings, StoreSettings settings = keep_everything());

std::vector<RawRow> all_raw(const Reader &reader, const std::string &converter);
std::vector<Bucket> all_buckets(const Reader &reader, const std::string &converter, Tier tier);

} // namespace qm384::service::history::testing
