#include "service/system/open_browser.h"

#include <spawn.h>
#include <sys/wait.h>

extern char **environ;

namespace qm384::service::system {

bool open_in_browser(const std::string &url) {
    std::string program = "xdg-open";
    char *argv[] = {program.data(), const_cast<char *>(url.c_str()), nullptr};
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv, environ) != 0)
        return false;
    int status = 0;
    return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace qm384::service::system
