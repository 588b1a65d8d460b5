#include "attach/service_facts.h"

#include <cerrno>
#include <dirent.h>
#include <fstream>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qm384::attach {
namespace {

std::string first_line(const std::string &path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

// The effective uid from /proc/PID/status; nothing when the process is not there.
std::optional<std::uint32_t> process_uid(const std::string &proc) {
    std::ifstream in(proc + "/status");
    for (std::string line; std::getline(in, line);) {
        if (line.compare(0, 4, "Uid:") == 0) {
            std::istringstream fields(line.substr(4));
            std::uint32_t real = 0, effective = 0;
            if (fields >> real >> effective)
                return effective;
        }
    }
    return std::nullopt;
}

// The name of its program file (readable for our own processes), else the kernel's short name.
std::string program_name(const std::string &proc) {
    char target[4096];
    const ssize_t n = ::readlink((proc + "/exe").c_str(), target, sizeof target - 1);
    if (n <= 0)
        return first_line(proc + "/comm");
    std::string path(target, static_cast<std::size_t>(n));
    const std::size_t deleted = path.rfind(" (deleted)");
    if (deleted != std::string::npos && deleted + 10 == path.size())
        path.erase(deleted); // replaced by an upgrade while it runs
    return path.substr(path.rfind('/') + 1);
}

void add_listening(const std::string &table, std::vector<ListeningSocket> &out) {
    std::ifstream in(table);
    std::string line;
    std::getline(in, line); // the header
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retransmits;
        ListeningSocket s;
        std::uint32_t uid = 0;
        std::uint64_t timeout = 0;
        if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >>
              timeout >> s.holder) ||
            state != "0A") // LISTEN
            continue;
        const std::size_t colon = local.rfind(':');
        if (colon == std::string::npos)
            continue;
        s.port = static_cast<std::uint16_t>(std::stoul(local.substr(colon + 1), nullptr, 16));
        s.user = std::to_string(uid);
        out.push_back(s);
    }
}

// The listening TCP sockets of one address family, asked of the kernel (sock_diag): only those,
// where /proc/net/tcp lists every connection of the machine, tens of milliseconds when there are
// thousands. False when the kernel does not answer so.
bool add_listening(std::uint8_t family, std::vector<ListeningSocket> &out) {
    const int fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (fd < 0)
        return false;
    struct {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } ask{};
    ask.header.nlmsg_len = sizeof ask;
    ask.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    ask.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    ask.request.sdiag_family = family;
    ask.request.sdiag_protocol = IPPROTO_TCP;
    ask.request.idiag_states = 1u << TCP_LISTEN;
    bool done = ::send(fd, &ask, sizeof ask, 0) == static_cast<ssize_t>(sizeof ask);
    bool whole = false;
    alignas(nlmsghdr) char buffer[16384];
    while (done && !whole) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        const std::size_t size = static_cast<std::size_t>(n);
        for (std::size_t at = 0; !whole && done && at + sizeof(nlmsghdr) <= size;) {
            const auto *h = reinterpret_cast<const nlmsghdr *>(buffer + at);
            if (h->nlmsg_len < sizeof(nlmsghdr) || h->nlmsg_len > size - at) {
                done = false;
            } else if (h->nlmsg_type == NLMSG_DONE) {
                whole = true;
            } else if (h->nlmsg_type == NLMSG_ERROR ||
                       h->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg))) {
                done = false;
            } else {
                const auto *m = static_cast<const inet_diag_msg *>(NLMSG_DATA(h));
                ListeningSocket socket;
                socket.port = ntohs(m->id.idiag_sport);
                socket.user = std::to_string(m->idiag_uid);
                socket.holder = m->idiag_inode;
                out.push_back(socket);
            }
            at += NLMSG_ALIGN(h->nlmsg_len);
        }
    }
    ::close(fd);
    return whole;
}

// Its sockets' inodes; nothing when its descriptors may not be looked at (another user's).
std::optional<std::vector<std::uint64_t>> socket_inodes(const std::string &proc) {
    DIR *fds = ::opendir((proc + "/fd").c_str());
    if (fds == nullptr)
        return std::nullopt;
    std::vector<std::uint64_t> inodes;
    while (const dirent *e = ::readdir(fds)) {
        char target[64];
        const std::string link = proc + "/fd/" + e->d_name;
        const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
        const std::string text(target, n > 0 ? static_cast<std::size_t>(n) : 0);
        if (text.compare(0, 8, "socket:[") == 0 && text.back() == ']')
            inodes.push_back(std::stoull(text.substr(8, text.size() - 9)));
    }
    ::closedir(fds);
    return inodes;
}

} // namespace

ServiceFacts service_facts(std::int64_t pid, const std::string &url, const UserId &owner) {
    ServiceFacts f;
    f.owner = owner;
    f.port = url_port(url).value_or(0);
    if (pid <= 0)
        return f;
    const std::string proc = "/proc/" + std::to_string(pid);
    const std::optional<std::uint32_t> uid = process_uid(proc);
    f.process = uid.has_value();
    if (!f.process)
        return f;
    f.process_user = std::to_string(*uid);
    f.program = program_name(proc);
    if (!add_listening(AF_INET, f.listening) || !add_listening(AF_INET6, f.listening)) {
        f.listening.clear();
        add_listening("/proc/net/tcp", f.listening);
        add_listening("/proc/net/tcp6", f.listening);
    }
    f.holds = socket_inodes(proc);
    return f;
}

} // namespace qm384::attach
