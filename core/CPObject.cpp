#include "core/CPObject.h"

#include <algorithm>
#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#endif

// The lists are never destroyed: objects constructed by static initialisers of other
// files may register before any order among them is known, and the registry keeps the
// objects that were never deleted reachable until the process ends.
std::vector<CPObject*>& CPObject::Registry() {
    static auto* list = new std::vector<CPObject*>();
    return *list;
}

std::vector<CPObject*>& CPObject::PendingDelete() {
    static auto* list = new std::vector<CPObject*>();
    return *list;
}

namespace {

// The registry only grows, by one entry per object ever made: a long run appends millions.
// It takes its room in large steps ahead of need (the first, 128 MB of address space, is only
// backed as it fills), and on Linux asks for huge pages for it, so an append neither copies
// the list nor faults in a fresh page every 512 objects.
constexpr size_t RegistryFirstRoom = size_t{1} << 24;
// Eight cache lines of entries.
constexpr size_t RegistryPrefetchAhead = 64;

void AdviseHugePages(const std::vector<CPObject*>& list) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    constexpr uintptr_t huge = uintptr_t{1} << 21;
    const auto begin = reinterpret_cast<uintptr_t>(list.data());
    const uintptr_t end = begin + list.capacity() * sizeof(CPObject*);
    const uintptr_t first = (begin + huge - 1) & ~(huge - 1);
    const uintptr_t last = end & ~(huge - 1);
    if (first < last) {
        // Only advice: refused, the list works as before.
        madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
    }
#else
    (void)list;
#endif
}

void AppendToRegistry(CPObject* object) {
    std::vector<CPObject*>& list = CPObject::Registry();
    if (list.size() == list.capacity()) {
        // The advice goes to the new room before the entries move in, so they fault in whole
        // huge pages too.
        std::vector<CPObject*> larger;
        larger.reserve(std::max(RegistryFirstRoom, list.capacity() * 2));
        AdviseHugePages(larger);
        larger.insert(larger.end(), list.begin(), list.end());
        list.swap(larger);
    }
    // The room ahead was never written since the kernel cleared it, so each new line of it is
    // a miss: the line a few entries ahead is asked for now (for writing; within the room).
    const size_t ahead = list.size() + RegistryPrefetchAhead;
    if (ahead < list.capacity()) {
        __builtin_prefetch(list.data() + ahead, 1);
    }
    list.push_back(object);
}

// The addresses of live objects: an open-addressed table with linear probing, half full at
// most, whose removals shift the following entries back instead of leaving markers. Every
// object's construction and destruction passes here; a node-based set took an allocation each.
class AddressSet {
public:
    void Insert(const void* address) {
        if ((count + 1) * 2 > slots.size()) {
            Grow();
        }
        size_t i = Home(address);
        while (slots[i] != nullptr) {
            if (slots[i] == address) {
                return;
            }
            i = (i + 1) & mask;
        }
        slots[i] = address;
        ++count;
    }

    void Erase(const void* address) {
        size_t i = Find(address);
        if (i == npos) {
            return;
        }
        // Each later entry of the run moves into the hole unless its home lies after the hole
        // (cyclically, up to the entry itself), where the probe would no longer reach it.
        for (size_t j = (i + 1) & mask; slots[j] != nullptr; j = (j + 1) & mask) {
            const size_t home = Home(slots[j]);
            const bool reachable = i <= j ? (home <= i || home > j) : (home <= i && home > j);
            if (reachable) {
                slots[i] = slots[j];
                i = j;
            }
        }
        slots[i] = nullptr;
        --count;
    }

    bool Contains(const void* address) const { return Find(address) != npos; }
    size_t Size() const { return count; }

private:
    static constexpr size_t npos = ~size_t{0};

    size_t Home(const void* address) const {
        // Objects are aligned: the low bits say nothing; the multiply spreads the rest.
        const uint64_t bits = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(address)) >> 4;
        return static_cast<size_t>((bits * 0x9E3779B97F4A7C15ull) >> 32) & mask;
    }

    size_t Find(const void* address) const {
        if (slots.empty()) {
            return npos;
        }
        for (size_t i = Home(address); slots[i] != nullptr; i = (i + 1) & mask) {
            if (slots[i] == address) {
                return i;
            }
        }
        return npos;
    }

    void Grow() {
        std::vector<const void*> old(slots.empty() ? 2048 : slots.size() * 2, nullptr);
        old.swap(slots);
        mask = slots.size() - 1;
        count = 0;
        for (const void* address : old) {
            if (address != nullptr) {
                Insert(address);
            }
        }
    }

    std::vector<const void*> slots;
    size_t mask = 0;
    size_t count = 0;
};

// Never destroyed, like the registry: objects may outlive static destruction.
AddressSet& LiveObjects() {
    static auto* set = new AddressSet();
    return *set;
}

}  // namespace

CPObject::CPObject() {
    AppendToRegistry(this);
    LiveObjects().Insert(this);
}

CPObject::~CPObject() { LiveObjects().Erase(this); }

CPObject* CPObject::FindLive(const void* address) {
    if (address == nullptr || !LiveObjects().Contains(address)) {
        return nullptr;
    }
    // Found in the set, so the address is a CPObject's own.
    return static_cast<CPObject*>(const_cast<void*>(address));
}

size_t CPObject::LiveCount() { return LiveObjects().Size(); }

void CPObject::DeletePending() {
    // Take the list first: a destructor may queue further objects, which wait for the next flush.
    std::vector<CPObject*> pending;
    pending.swap(PendingDelete());
    for (CPObject* object : pending) {
        delete object;
    }
}
