// The file in the record folder that carries active and latched alarms over a restart. It is
// replaced whole: written to a new file of a unique name beside it, synced, then renamed over
// it, so a crash leaves the old text or the new.
#pragma once

#include "service/record/record_folder.h"

#include <string>

namespace qm384::service::alarms {

constexpr const char *kept_file_name = ".qm384-alarms-kept";

// "" when the file is not there.
std::string read_kept(const record::RecordFolder &folder);
// "" or why not.
std::string write_kept(const record::RecordFolder &folder, const std::string &text);

// One per platform: the file's data flushed to the disk; a name renamed over another.
bool sync_file(int fd);
bool replace_name(const std::string &from, const std::string &to);

} // namespace qm384::service::alarms
