// Loading and unloading the library do no work of the driver's own: a held
// port is neither restored nor closed when the library goes.
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) {
    return TRUE;
}
