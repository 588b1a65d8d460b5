// An export is written whole into a new file beside its path and only then renamed over it: a
// reader never finds half an export, and a failed one leaves nothing behind.
#pragma once

#include <functional>
#include <string>

namespace qm384::service::history {

// `write` fills the new file, whose name ("PATH.part-N") it is given, and says "" or why not.
std::string export_in_place(const std::string &path,
                            const std::function<std::string(const std::string &part)> &write);

// A new file at path, open for writing: never one that is there already, never through a link
// of that name (another user's planted link cannot lead the export elsewhere). A descriptor, or
// -1 with errno.
int create_new_file(const std::string &path);

} // namespace qm384::service::history
