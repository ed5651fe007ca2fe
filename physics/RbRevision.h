// How the step learns that data it keeps something made from has changed: the physics
// library's copy of the engine's Revision and RevisionKey (core/Revision.h), kept here so the
// library depends on nothing above platform/. The data's owner bumps an RbRevision on every
// write; a cache remembers an RbRevisionKey (where the data lay, how long it was, and the
// revision it saw), and a key that no longer matches means "make the cache again".
#pragma once

#include <cstddef>
#include <cstdint>

class RbRevision {
public:
    uint64_t Value() const { return value; }
    // Only the data's owner calls this, from every writer of the data.
    void Bump() { ++value; }

private:
    uint64_t value = 0;
};

struct RbRevisionKey {
    const void* Data = nullptr;
    size_t Size = 0;
    uint64_t Count = 0;  // the RbRevision's Value when the cache was made

    bool operator==(const RbRevisionKey& other) const = default;
    bool operator!=(const RbRevisionKey& other) const = default;
};
