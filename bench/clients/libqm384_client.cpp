// The library under test, reached the way any caller reaches it: by port number.
#include "bench/clients/client.h"

#include <cstdio>
#include <cstdlib>
#include <qm384.h>

namespace bench {
namespace {

constexpr std::uint8_t port_number = 1;
constexpr std::uint32_t timeout_ms = 1000;

class LibraryClient : public Client {
  public:
    ~LibraryClient() override {
        // The library's calls take no handle, so the open port belongs to the process, not to this
        // object. The flag keeps an object whose open failed from closing a port it doesn't hold.
        if (open_)
            QM384_Close();
    }

    bool open(const char *path) override {
        // Has to come before QM384_Open, which is given only the number 1 and finds the path
        // through this variable.
        setenv("QM384_COM1", path, 1);
        open_ = QM384_Open(port_number, timeout_ms) == 1;
        if (!open_)
            std::perror("QM384_Open");
        return open_;
    }

    bool exchange() override {
        int16_t values[8];
        uint8_t error = 0;
        return QM384_Read_All_Channel(values, &error) == 1;
    }

  private:
    bool open_ = false;
};

const bool registered =
    register_client("libqm384", [] { return std::unique_ptr<Client>(new LibraryClient); });

} // namespace
} // namespace bench
