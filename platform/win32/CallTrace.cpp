/*
 * Appends call strings to one shared list in call order, only while enabled; turning it off keeps
 * earlier entries until Clear.
 */
#include "platform/win32/CallTrace.h"

namespace {
std::vector<std::string>& List() {
    // Function-local static, so it is built on first use, before any recording.
    static std::vector<std::string> calls;
    return calls;
}
}  // namespace

namespace CallTrace {

namespace detail {
bool enabled = false;
}

void Enable(bool on) { detail::enabled = on; }
void Record(const std::string& call) {
    if (detail::enabled) {
        List().push_back(call);
    }
}
const std::vector<std::string>& Calls() { return List(); }
void Clear() { List().clear(); }

}  // namespace CallTrace
