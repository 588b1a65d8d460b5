// The history as a file: CSV and JSON lines with the columns of `qm384 log` (one converter),
// HDF5 with a group per converter. The rows are read from the store as they are written out,
// so an export of any length holds one block in memory.
#pragma once

#include "service/history/reader.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace qm384::service::history {

enum class ExportFormat { csv, jsonl, h5 };
std::optional<ExportFormat> export_format_named(const std::string &name); // "csv", "jsonl", "h5"

// Rows written so far, of how many.
using ExportProgress = std::function<void(std::int64_t done, std::int64_t total)>;

// CSV or JSON lines of one converter. elapsed_s counts from the first row written. "" or why not.
std::string export_text(const Reader &reader, const std::string &converter, TimeRange range,
                        ExportFormat format, std::ostream &out, const ExportProgress &progress);

// The same into a new file at path, which replaces one there only once whole.
std::string export_text_file(const Reader &reader, const std::string &converter, TimeRange range,
                             ExportFormat format, const std::string &path,
                             const ExportProgress &progress);

// Whether this build writes HDF5 (the Windows builds do not).
bool hdf5_built();
// The converters' groups into a new file at path, which replaces one there only once whole.
// "" or why not.
std::string export_hdf5(const Reader &reader, const std::vector<std::string> &converters,
                        TimeRange range, const std::string &path, const ExportProgress &progress);

} // namespace qm384::service::history
