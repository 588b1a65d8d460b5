#include "demo/binding/qm384_module.h"

#include "demo/binding/shared_library.h"

#include <string>

namespace demo {

int16_t QM384_Module::QM384_Open(uint8_t port, int32_t timeoutMs) {
    // A negative timeout wraps in this cast: -1 becomes 4294967295.
    return static_cast<int16_t>(
        Bind(openEntry, "QM384_Open")(port, static_cast<uint32_t>(timeoutMs)));
}

int16_t QM384_Module::QM384_Close() {
    return static_cast<int16_t>(Bind(closeEntry, "QM384_Close")());
}

int16_t QM384_Module::QM384_Read_All_Channel(int16_t *values, uint8_t *errorCode) {
    return static_cast<int16_t>(Bind(readAllEntry, "QM384_Read_All_Channel")(values, errorCode));
}

template <typename Entry> Entry QM384_Module::Bind(Entry &entry, const char *entryName) {
    if (entry == nullptr) {
        entry = reinterpret_cast<Entry>(FindEntry(Library(), entryName));
        if (entry == nullptr)
            view.ReportToolkitError(std::string("Can't find DLL entry point ") + entryName +
                                    " in " + driverLibraryFileName);
    }
    // Not null here: ReportToolkitError does not return, so callers can call the result unchecked.
    return entry;
}

void *QM384_Module::Library() {
    if (library == nullptr) {
        library = LoadSharedLibrary(driverLibraryFileName);
        if (library == nullptr)
            view.ReportToolkitError(std::string("File not found: ") + driverLibraryFileName);
    }
    return library;
}

} // namespace demo
