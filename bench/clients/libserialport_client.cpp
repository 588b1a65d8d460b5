// libserialport with its blocking calls, where it takes the port at all.
#include "bench/clients/client.h"
#include "bench/support/frames.h"

#include <cstdio>
#include <libserialport.h>

namespace bench {
namespace {

constexpr unsigned timeout_ms = 1000;

class SerialPortClient : public Client {
  public:
    ~SerialPortClient() override {
        // Also covers a port that was found but failed to open or configure, since open leaves
        // port_ set in those cases.
        if (port_ != nullptr) {
            sp_close(port_);
            sp_free_port(port_);
        }
    }

    bool open(const char *path) override {
        if (sp_get_port_by_name(path, &port_) != SP_OK) {
            // Without a port from the lookup there is nothing to close or free, and null tells the
            // destructor so.
            port_ = nullptr;
            return refuse("sp_get_port_by_name");
        }
        if (sp_open(port_, SP_MODE_READ_WRITE) != SP_OK)
            return refuse("sp_open");
        // The chain stops at the first setting that fails, so the message printed by refuse
        // belongs to that setting.
        if (sp_set_baudrate(port_, 115200) != SP_OK || sp_set_bits(port_, 8) != SP_OK ||
            sp_set_parity(port_, SP_PARITY_NONE) != SP_OK || sp_set_stopbits(port_, 1) != SP_OK)
            return refuse("sp_set_*");
        return true;
    }

    bool exchange() override {
        // The call returns the number of bytes written, fewer on a timeout, or a negative error
        // code. Comparing as int against the full size catches both; an unsigned comparison would
        // turn the error into a large number.
        if (sp_blocking_write(port_, all_request, sizeof all_request, timeout_ms) !=
            static_cast<int>(sizeof all_request))
            return false;
        std::uint8_t reply[all_reply_size];
        if (sp_blocking_read(port_, reply, sizeof reply, timeout_ms) !=
            static_cast<int>(sizeof reply))
            return false;
        return check_byte_matches(reply, sizeof reply);
    }

  private:
    // Has to follow the failed call directly, while the library still holds its error. The message
    // is allocated by libserialport and goes back through its own free function.
    static bool refuse(const char *call) {
        char *message = sp_last_error_message();
        std::fprintf(stderr, "%s fails: %s\n", call, message);
        sp_free_error_message(message);
        return false;
    }

    sp_port *port_ = nullptr;
};

const bool registered =
    register_client("libserialport", [] { return std::unique_ptr<Client>(new SerialPortClient); });

} // namespace
} // namespace bench
