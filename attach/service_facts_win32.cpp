// The facts on Windows: the pid's image and its token's user, and which pids hold the listening
// TCP sockets of the URL's port (the TCP table names each socket's owning pid).
#include "attach/service_facts.h"

#include "attach/process_user_win32.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <windows.h>

#include <iphlpapi.h>

#include <cctype>
#include <memory>

namespace qm384::attach {
namespace {

struct HandleCloser {
    void operator()(HANDLE h) const { CloseHandle(h); }
};
using Handle = std::unique_ptr<void, HandleCloser>;

// A live process (not one that ended while others hold a handle to it); null when it is not
// there or may not be looked at.
Handle open_live(std::int64_t pid) {
    if (pid <= 0 || pid > 0xffffffffLL)
        return nullptr;
    Handle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid)));
    DWORD code = 0;
    if (process && (!GetExitCodeProcess(process.get(), &code) || code != STILL_ACTIVE))
        process.reset();
    return process;
}

// The file name of its image, in lower case as Windows compares names; "" when not told.
std::string program_of(HANDLE process) {
    std::wstring path(32768, L'\0'); // the longest path Windows has
    DWORD size = static_cast<DWORD>(path.size());
    if (!QueryFullProcessImageNameW(process, 0, path.data(), &size))
        return "";
    path.resize(size);
    path = path.substr(path.find_last_of(L"\\/") + 1);
    const int n = WideCharToMultiByte(CP_UTF8, 0, path.data(), static_cast<int>(path.size()),
                                      nullptr, 0, nullptr, nullptr);
    std::string name(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
    WideCharToMultiByte(CP_UTF8, 0, path.data(), static_cast<int>(path.size()), name.data(), n,
                        nullptr, nullptr);
    for (char &c : name)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return name;
}

// The owning pids of one family's listening sockets on the port.
template <typename Table>
void add_holders(ULONG family, std::uint16_t port, std::vector<DWORD> &pids) {
    std::vector<std::uint64_t> buffer;
    DWORD size = 0;
    DWORD result = ERROR_INSUFFICIENT_BUFFER;
    // The table may grow between the call that sizes it and the one that fills it.
    for (int tries = 0; tries < 4 && result == ERROR_INSUFFICIENT_BUFFER; ++tries) {
        buffer.resize(size / sizeof(std::uint64_t) + 1);
        size = static_cast<DWORD>(buffer.size() * sizeof(std::uint64_t));
        result = GetExtendedTcpTable(buffer.data(), &size, FALSE, family,
                                     TCP_TABLE_OWNER_PID_LISTENER, 0);
    }
    if (result != NO_ERROR)
        return;
    const auto *table = reinterpret_cast<const Table *>(buffer.data());
    for (DWORD k = 0; k < table->dwNumEntries; ++k) {
        if (ntohs(static_cast<u_short>(table->table[k].dwLocalPort)) == port)
            pids.push_back(table->table[k].dwOwningPid);
    }
}

} // namespace

ServiceFacts service_facts(std::int64_t pid, const std::string &url, const UserId &owner) {
    ServiceFacts f;
    f.owner = owner;
    f.port = url_port(url).value_or(0);
    const Handle process = open_live(pid);
    f.process = process != nullptr;
    if (!f.process)
        return f;
    f.process_user = user_of(process.get());
    f.program = program_of(process.get());
    // Only the URL's port matters, and each holder's user takes a look at its process.
    std::vector<DWORD> holders;
    add_holders<MIB_TCPTABLE_OWNER_PID>(AF_INET, f.port, holders);
    add_holders<MIB_TCP6TABLE_OWNER_PID>(AF_INET6, f.port, holders);
    f.holds = std::vector<std::uint64_t>{static_cast<std::uint64_t>(pid)};
    for (const DWORD holder : holders) {
        if (holder == 0) {
            // The table does not tell who holds it (Wine's sockets are all wineserver's): taken as
            // the pid's, with no more to go on than that the port is listened on.
            f.listening.push_back({f.port, f.process_user, 0});
            f.holds.reset();
            continue;
        }
        const Handle other = holder == pid ? nullptr : open_live(holder);
        f.listening.push_back({f.port,
                               holder == pid ? f.process_user
                               : other       ? user_of(other.get())
                                             : "",
                               holder});
    }
    return f;
}

} // namespace qm384::attach
