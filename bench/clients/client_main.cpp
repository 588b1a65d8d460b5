// qm384_bench_client NAME COUNT: opens the device named by QM384_COM1 with
// the client NAME and makes COUNT exchanges as fast as it can.
// Exit status: 0 done, 2 usage, 3 the client would not open the port,
// 4 an exchange failed.
#include "bench/clients/client.h"

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char **argv) {
    const char *path = std::getenv("QM384_COM1");
    std::unique_ptr<bench::Client> client = argc == 3 ? bench::make_client(argv[1]) : nullptr;
    if (client == nullptr || path == nullptr) {
        std::string names;
        for (const std::string &name : bench::client_names())
            names += " " + name;
        std::fprintf(stderr, "usage: QM384_COM1=DEVICE %s NAME COUNT\nNAME:%s\n", argv[0],
                     names.c_str());
        return 2;
    }
    if (!client->open(path))
        return 3;
    const long count = std::atol(argv[2]);
    for (long k = 0; k < count; ++k) {
        if (!client->exchange()) {
            std::fprintf(stderr, "%s: exchange %ld failed\n", argv[1], k);
            return 4;
        }
    }
    return 0;
}
