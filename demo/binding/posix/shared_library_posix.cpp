#include "shared_library.h"

#include <dlfcn.h>

namespace demo {

// Found beside the program through its run path, $ORIGIN/../lib.
const char *const driverLibraryFileName = "libqm384.so";

void *LoadSharedLibrary(const char *fileName) {
    return dlopen(fileName, RTLD_NOW | RTLD_LOCAL);
}

void *FindEntry(void *library, const char *entryName) {
    return dlsym(library, entryName);
}

} // namespace demo
