// qm384 serve put together: the workers that read the converters, the feeds they fill, the
// HTTP server with the page and the API, recording, MQTT, the runtime file that attaches the
// tool, and what the service manager hears. The command line's options become these settings
// in cli/; everything from here on is the service's.
#pragma once

#include "config/config.h"
#include "service/converter.h"
#include "service/http/client_limits.h"

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace qm384::service {

struct ServeSettings {
    Converters converters;
    // The configuration file's [mqtt] and [serve] node, when a file was given.
    std::optional<config::Mqtt> mqtt;
    std::string node;
    std::string config_path;
    std::string listen;
    std::string token;
    std::string token_file;
    std::vector<std::string> host_names;
    std::string record_dir = ".";
    // The store's file, relative to the record folder; "": no history.
    std::string history = "history.sqlite";
    config::Keep keep;
    bool open = false;
    http::ClientLimits clients;
    std::string tls_cert;
    std::string tls_key;
    std::vector<config::Alarm> alarms = {}; // the file's [[alarm]] tables
};

// Why serve did not start: the message, and the exit status the tool ends with (2 for a
// setting that cannot work, 1 for what failed on the way).
class Refused : public std::runtime_error {
  public:
    Refused(const std::string &message, int status) : std::runtime_error(message), status(status) {}
    int status;
};

// Serves until SIGTERM or Ctrl-C (or the Windows service's stop), then hands every port back.
// Throws Refused before anything is served.
void serve(ServeSettings settings);

} // namespace qm384::service
