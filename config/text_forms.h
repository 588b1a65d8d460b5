// The forms of the file's strings, checked by hand: std::regex recurses once per character and
// overflows the stack on a long value.
#pragma once

#include <string>
#include <string_view>

namespace qm384::config {

// [a-z0-9_-]{1,32}: converters and the node. Names go into URLs, topics, file names and
// metric labels unquoted, so the rule is narrow.
bool converter_name_form(std::string_view text);
// A name of that form made from any text (a device's file name, a host name): lower case,
// every other character '_', cut at 32; empty for empty text, which is not of the form.
std::string converter_name_from(std::string_view text);
// [a-z][a-z0-9_]{0,31}
bool channel_name_form(std::string_view text);
// HOST:PORT with PORT 0 to 65535; HOST a name or address without ':' or brackets, or
// [ADDRESS] of hex digits, ':' and '.'.
bool listen_form(std::string_view text);
// mqtt://HOST[:PORT] or mqtts://..., at most a '/' after it; no path, no space.
bool mqtt_url_form(std::string_view text);
// Whether the URL's authority holds "user[:password]@".
bool url_has_credentials(std::string_view text);
// http://HOST[:PORT][/PATH] or https://...: a host of one or more characters, no space anywhere.
bool webhook_url_form(std::string_view text);
// A topic of one or more characters, none of them a space, '+' or '#'.
bool topic_form(std::string_view text);

} // namespace qm384::config
