// Replacing a file whole without the faults of a fixed temporary name: the new text goes to a
// file of a unique name beside the target (created exclusively, following no link), gets the
// target's mode and owner on its descriptor, reaches the disk, and is renamed over the target.
// A lock is held from the read through the caller's check to the rename (on the target itself;
// on Windows, which replaces no file that is open, on a lock file beside it that goes when
// closed), so two replacements at once never both succeed on the same old text, and a target
// changed by anyone after the read (an editor's save) is left as it is. A link as the target is
// written through to the file it names. Here because the configuration's own editing needs it
// first, and the service and attach, which replace files too, already depend on this library.
#pragma once

#include "config/config.h"

#include <functional>
#include <string>

namespace qm384::config {

// What to do when the target is not there.
enum class Missing { refuse, create };

// Reads the file at path under the lock, lets edit make the new text of it (edit may throw
// Error to write nothing), and replaces the file by it. A missing file reads as "" when missing
// is create (the new file then gets new_mode). Throws Error, naming the file, when the file is
// read-only, not a regular file, changed meanwhile, or cannot be replaced; nothing is changed
// then.
void replace_file(const std::string &path,
                  const std::function<std::string(const std::string &now)> &edit,
                  Missing missing = Missing::refuse, unsigned new_mode = 0600);

} // namespace qm384::config
