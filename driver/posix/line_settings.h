// The Win32 DCB fields as termios and modem lines.
#pragma once

#include "driver/posix/comm_types.h"

namespace qm384::platform {

// Fills the Win32 fields of dcb from dcb.line. fBinary says that the line
// passes bytes untouched and reads as the time-outs say; flow control that a
// terminal program left is not reported, so a working line built from the
// result has none.
void describe_line(DCB &dcb);

// The termios that dcb asks for, starting from dcb.line.tio, so that a DCB
// read with describe_line gives back exactly its own termios. False (errno
// EINVAL) for a setting termios cannot express.
bool line_termios(const DCB &dcb, termios &tio);

} // namespace qm384::platform
