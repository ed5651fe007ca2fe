/*
 * Holds one armed slot per fault kind: Fail arms a slot and sets anyArmed, TakeArmed spends it,
 * and Reset clears all slots.
 */
#include "platform/d3d9/D3D9Faults.h"

#include <array>

namespace {

struct Armed {
    HRESULT result = S_OK;
    unsigned skip = 0;
    unsigned times = 0;
};

std::array<Armed, static_cast<size_t>(D3D9Fault::Count)> armed;

}  // namespace

namespace D3D9Faults {

namespace detail {
bool anyArmed = false;
}

void Fail(D3D9Fault kind, HRESULT result, unsigned skip, unsigned times) {
    armed[static_cast<size_t>(kind)] = Armed{result, skip, times};
    detail::anyArmed = true;
}

void Reset() {
    armed.fill(Armed{});
    detail::anyArmed = false;
}

// Skips are spent before failures: skip 1, times 2 gives S_OK, fail, fail, then S_OK.
HRESULT detail::TakeArmed(D3D9Fault kind) {
    Armed& a = armed[static_cast<size_t>(kind)];
    if (a.times == 0) {
        return S_OK;
    }
    if (a.skip > 0) {
        --a.skip;
        return S_OK;
    }
    --a.times;
    return a.result;
}

}  // namespace D3D9Faults
