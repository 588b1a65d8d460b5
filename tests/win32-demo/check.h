// Failed expectations are printed and counted; the scenario's exit status tells whether any
// failed.
#pragma once

#include <sstream>
#include <string>

namespace inspect {

void Fail(const std::string &what);
bool AnyFailed();

template <typename Actual, typename Expected>
void CheckEqual(const Actual &actual, const Expected &expected, const std::string &what) {
    if (actual == expected)
        return;
    std::ostringstream message;
    message << what << ": got \"" << actual << "\", expected \"" << expected << "\"";
    Fail(message.str());
}

inline void Check(bool condition, const std::string &what) {
    if (!condition)
        Fail(what);
}

} // namespace inspect
