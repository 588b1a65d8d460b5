// On Windows the serial records and constants are kernel32's own.
#pragma once

#include <windows.h>

namespace qm384 {
using ::BOOL;
using ::BYTE;
using ::COMMTIMEOUTS;
using ::DCB;
using ::DWORD;
using ::HANDLE;
using ::WORD;
} // namespace qm384
