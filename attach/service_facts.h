// What the system tells of a runtime file's pid and of the sockets listening on this machine,
// for believed() to judge (Linux: /proc; Windows: the process, its token and the TCP table).
#pragma once

#include "attach/service_trust.h"

#include <cstdint>
#include <string>

namespace qm384::attach {

ServiceFacts service_facts(std::int64_t pid, const std::string &url, const UserId &owner);

} // namespace qm384::attach
