// What may name a converter (and a node, in MQTT topics): [a-z0-9_-]{1,32}. Names go into
// URLs, topics, file names and metric labels unquoted, so the rule is narrow.
#pragma once

#include <string>

namespace qm384::config {

bool converter_name_allowed(const std::string &name);

// A name made from any text (a device's file name, a host name): lower case, every other
// character '_', cut at 32. Empty text gives an empty name, which is not allowed.
std::string converter_name_from(const std::string &text);

} // namespace qm384::config
