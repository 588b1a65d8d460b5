#include "demo/binding/shared_library.h"

#include <windows.h>

namespace demo {

// Found the loader's way: the program's own directory comes first.
const char *const driverLibraryFileName = "qm384.dll";

void *LoadSharedLibrary(const char *fileName) {
    return LoadLibraryA(fileName);
}

void *FindEntry(void *library, const char *entryName) {
    return reinterpret_cast<void *>(GetProcAddress(static_cast<HMODULE>(library), entryName));
}

} // namespace demo
