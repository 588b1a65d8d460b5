// The serial link: the library's one port and exact-length transfers on it.
// Every operation returns 1 on success and 0 on failure.
#pragma once

#include "comm_types.h"

namespace qm384 {

int com_open(const char *path, DWORD baud_rate);
int com_close();
// Gives back the settings of a port whose opening could not be completed and
// closes it, whatever fails on the way; the failing call's error stays.
int com_release();
int com_set_read_timeout(DWORD timeout_ms);
int com_set_write_timeout(DWORD timeout_ms);
int com_purge();
int com_read(void *buffer, DWORD n);
int com_write(const void *buffer, DWORD n);

} // namespace qm384
