// The store's file: made when it is not there, checked when it is. A file that is not a store
// (or a damaged one) is moved aside and a new one begun; one written by a newer version is
// refused and left as it is.
#pragma once

#include "service/history/database.h"

#include <string>

namespace qm384::service::history {

// What this version writes; a store of a higher one is refused.
constexpr std::int64_t store_version = 1;

struct OpenedStore {
    Database db;
    std::string refusal; // not empty: no store; why
    bool final = false;  // with a refusal: trying again does not help (a newer store)
    std::string note;    // what was done on the way (a file moved aside), for the journal
};

OpenedStore open_store(const std::string &path);

// The raw readings' and the buckets' columns, as the tables name them.
std::string channel_columns(const char *prefix); // "min1, min2, ..., min8"

} // namespace qm384::service::history
