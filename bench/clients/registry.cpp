#include "bench/clients/client.h"

#include <map>

namespace bench {
namespace {

// A local static is built on first use, so registration works whichever source file is initialised
// first.
std::map<std::string, ClientFactory> &registry() {
    static std::map<std::string, ClientFactory> clients;
    return clients;
}

} // namespace

bool register_client(const char *name, ClientFactory factory) {
    // A name registered twice keeps the later factory.
    registry()[name] = factory;
    return true;
}

std::unique_ptr<Client> make_client(const std::string &name) {
    const auto found = registry().find(name);
    return found == registry().end() ? nullptr : found->second();
}

std::vector<std::string> client_names() {
    std::vector<std::string> names;
    for (const auto &entry : registry())
        names.push_back(entry.first);
    return names;
}

} // namespace bench
