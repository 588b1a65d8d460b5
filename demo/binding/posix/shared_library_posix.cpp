#include "demo/binding/shared_library.h"

#include <dlfcn.h>

namespace demo {

// By its SONAME, which the runtime alone installs (the .so link is for developers):
// beside the program through its run path, or from the system's library path.
const char *const driverLibraryFileName = "libqm384.so.1";

void *LoadSharedLibrary(const char *fileName) {
    return dlopen(fileName, RTLD_NOW | RTLD_LOCAL);
}

void *FindEntry(void *library, const char *entryName) {
    return dlsym(library, entryName);
}

} // namespace demo
