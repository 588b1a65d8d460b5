// The platform's loader of shared libraries; one file per platform implements it.
#pragma once

namespace demo {

// The driver library's bare file name, found the platform's way.
extern const char *const driverLibraryFileName;

// nullptr when the library cannot be loaded.
void *LoadSharedLibrary(const char *fileName);

// nullptr when the library has no entry of that name.
void *FindEntry(void *library, const char *entryName);

} // namespace demo
