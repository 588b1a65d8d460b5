// COM ports from the DOS device names (what CreateFile can open) and their friendly names from
// SetupAPI's Ports class. The COM number is what survives a replug: it is the stable name.
#include "ports/port_list.h"

#include <windows.h>

#include <devguid.h>
#include <setupapi.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>

namespace qm384::ports {
namespace {

// Takes "COM3", "com3" and "\\.\COM12" (12); "COM3x" and "COM300" give -1. A bare "COM" is turned
// away before strtol, which would read the empty rest as 0 and end at the terminator like a good
// number.
int com_number(const char *name) {
    if (std::strncmp(name, "\\\\.\\", 4) == 0)
        name += 4;
    if (_strnicmp(name, "COM", 3) != 0 || name[3] == '\0')
        return -1;
    char *end = nullptr;
    const long n = std::strtol(name + 3, &end, 10);
    return *end == '\0' && n >= 0 && n <= 255 ? static_cast<int>(n) : -1;
}

// Joins two registry entries of each present device: PortName, from the device's own key, gives
// the number, and the friendly name gives the text. A device that lacks either is left out, so its
// port is listed without a friendly name.
std::map<int, std::string> friendly_names() {
    std::map<int, std::string> names;
    const HDEVINFO set =
        SetupDiGetClassDevsA(&GUID_DEVCLASS_PORTS, nullptr, nullptr, DIGCF_PRESENT);
    if (set == INVALID_HANDLE_VALUE)
        return names;
    SP_DEVINFO_DATA device = {};
    // SetupAPI takes the structure's version from cbSize and refuses the call when it is not set.
    device.cbSize = sizeof device;
    for (DWORD k = 0; SetupDiEnumDeviceInfo(set, k, &device); ++k) {
        char port[32] = {}, friendly[256] = {};
        DWORD size = sizeof port;
        const HKEY key =
            SetupDiOpenDevRegKey(set, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
        if (key == INVALID_HANDLE_VALUE)
            continue;
        const bool named = RegQueryValueExA(key, "PortName", nullptr, nullptr,
                                            reinterpret_cast<BYTE *>(port), &size) == ERROR_SUCCESS;
        RegCloseKey(key);
        // One byte less than the zeroed buffer is offered, so the text stays terminated. A port
        // that is no COM port, such as LPT1, lands under -1, which list_ports() never looks up.
        if (named && SetupDiGetDeviceRegistryPropertyA(set, &device, SPDRP_FRIENDLYNAME, nullptr,
                                                       reinterpret_cast<BYTE *>(friendly),
                                                       sizeof friendly - 1, nullptr))
            names[com_number(port)] = friendly;
    }
    SetupDiDestroyDeviceInfoList(set);
    return names;
}

} // namespace

// Brings each spelling to one form: "\\.\com7" becomes "COM7", which is also the stable name.
// Other text stays as given, with com -1 and no stable name. The friendly name is filled in by
// list_ports() alone.
Port describe_port(const std::string &, const std::string &device) {
    Port p;
    p.com = com_number(device.c_str());
    p.device = p.com < 0 ? device : "COM" + std::to_string(p.com);
    if (p.com >= 0)
        p.stable = p.device;
    return p;
}

std::string stable_name(const std::string &root, const std::string &device) {
    return describe_port(root, device).stable;
}

std::vector<Port> list_ports(const std::string &root) {
    std::vector<char> buffer(1 << 16);
    // With no name given, QueryDosDevice returns every device name at once and does not say how
    // much room it needs, so the buffer doubles from 65536 bytes until they fit. Another error
    // ends the loop, too.
    while (QueryDosDeviceA(nullptr, buffer.data(), static_cast<DWORD>(buffer.size())) == 0 &&
           GetLastError() == ERROR_INSUFFICIENT_BUFFER)
        buffer.resize(buffer.size() * 2);
    const std::map<int, std::string> names = friendly_names();
    std::vector<Port> ports;
    // The names stand one after the other, each with its terminator, and an empty name ends the
    // list. Most are not COM ports and are passed over.
    for (const char *name = buffer.data(); *name != '\0'; name += std::strlen(name) + 1) {
        if (com_number(name) < 0)
            continue;
        Port p = describe_port(root, name);
        const auto named = names.find(p.com);
        if (named != names.end())
            p.friendly_name = named->second;
        ports.push_back(p);
    }
    // Sorted by number, so COM2 comes before COM10, which text order would turn round.
    std::sort(ports.begin(), ports.end(),
              [](const Port &a, const Port &b) { return a.com < b.com; });
    return ports;
}

} // namespace qm384::ports
