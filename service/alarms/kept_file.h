// The file in the record folder that carries active and latched alarms over a restart. It is
// replaced whole through config::replace_file (a unique temporary beside it, synced, renamed
// over it), so a crash leaves the old text or the new.
#pragma once

#include "service/record/record_folder.h"

#include <string>

namespace qm384::service::alarms {

constexpr const char *kept_file_name = ".qm384-alarms-kept";
// Far more than the lines of every alarm a file can name; a larger file is not ours.
constexpr std::size_t largest_kept = 1 << 20;

// "" when the file is not there, or larger than largest_kept.
std::string read_kept(const record::RecordFolder &folder);
// "" or why not.
std::string write_kept(const record::RecordFolder &folder, const std::string &text);

} // namespace qm384::service::alarms
