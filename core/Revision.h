// How a cache learns that the data it was made from changed: the data's owner keeps it private
// and bumps a Revision on every write through its setters, and the cache remembers a
// RevisionKey (where the data lay, how long it was, and the revision it saw). A key that no
// longer matches means "make the cache again". Data that is moved or resized is noticed by the
// address and size alone; writes in place are noticed by the revision, which only the owner's
// setters can bump, so no caller has a rule to keep.
#pragma once

#include <cstddef>
#include <cstdint>

class Revision {
public:
    uint64_t Value() const { return value; }
    // Only the data's owner calls this, from every writer of the data.
    void Bump() { ++value; }

private:
    uint64_t value = 0;
};

struct RevisionKey {
    const void* Data = nullptr;
    size_t Size = 0;
    uint64_t Count = 0;  // the Revision's Value when the cache was made

    bool operator==(const RevisionKey& other) const = default;
    bool operator!=(const RevisionKey& other) const = default;
};
