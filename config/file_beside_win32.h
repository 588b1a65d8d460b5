// A new file beside a target, of a name nobody has: what every replacement on Windows writes its
// new text to before it renames it over the target.
#pragma once

#include <windows.h>

#include <string>

namespace qm384::config {

// Creates TARGET.N.tmp for an N that is free, opened for writing and shared with nobody, with
// security (nullptr: the folder's); CREATE_NEW fails on anything already there, a link included,
// so nothing planted is ever followed or written. Returns INVALID_HANDLE_VALUE (GetLastError
// says why) when the folder refuses a new file; sets name to the file made.
HANDLE create_beside(const std::string &target, SECURITY_ATTRIBUTES *security, std::string &name);

} // namespace qm384::config
