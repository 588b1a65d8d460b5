// A way of talking to the converter, one per contender. Each is measured the
// same way: the same loop drives it and the same responder answers it.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace bench {

class Client {
  public:
    virtual ~Client() = default;
    // Opens the device at path; on failure says why on stderr.
    virtual bool open(const char *path) = 0;
    // One all-channels exchange: true when the whole reply came back and its
    // check byte matched.
    virtual bool exchange() = 0;
};

using ClientFactory = std::unique_ptr<Client> (*)();

// Each client's file registers itself; the build decides which are there.
bool register_client(const char *name, ClientFactory factory);
std::unique_ptr<Client> make_client(const std::string &name);
std::vector<std::string> client_names();

} // namespace bench
