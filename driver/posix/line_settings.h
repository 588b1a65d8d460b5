// The Win32 DCB fields as termios and modem lines.
#pragma once

#include "comm_types.h"

namespace qm384::platform {

// Fills the Win32 fields of dcb from dcb.line. A line in raw mode reads as
// fBinary; a line in cooked mode does not, and its XON/XOFF belong to it.
void describe_line(DCB &dcb);

// The termios that dcb asks for, starting from dcb.line.tio, so that a DCB
// read with describe_line gives back exactly its own termios. False (errno
// EINVAL) for a setting termios cannot express.
bool line_termios(const DCB &dcb, termios &tio);

} // namespace qm384::platform
