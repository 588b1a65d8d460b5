// Whose a Windows process is: the user its token names.
#pragma once

#include "attach/service_trust.h"

namespace qm384::attach {

// process: its HANDLE (windows.h is left to the caller, who may need winsock2.h before it).
// As a string SID ("S-1-5-21-..."); "" when it cannot be told.
UserId user_of(void *process);

} // namespace qm384::attach
