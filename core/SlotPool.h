// Storage for objects made and deleted by the hundred (a car's nodes and meshes copied, a shot
// fired): a per-thread list of free slots of one size, refilled a block at a time and never
// given back (a level's objects come back as its next copies). A slot freed on another thread
// joins that thread's list. Under AddressSanitizer every object has its own allocation, so a
// use after delete is still caught (Enabled is false, and the classes use the allocator).
//
// Slots lie in blocks in address order, so a run of new objects lies in ascending memory; each
// slot starts on a multiple of Align.
#pragma once

#include <cstddef>
#include <memory>
#include <new>

namespace SlotPoolBuild {
#if defined(__SANITIZE_ADDRESS__)
constexpr bool Enabled = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool Enabled = false;
#else
constexpr bool Enabled = true;
#endif
#else
constexpr bool Enabled = true;
#endif
}  // namespace SlotPoolBuild

template <size_t Size, size_t Align>
class SlotPool {
public:
    static_assert(Size >= sizeof(void*) && Size % Align == 0, "slots hold a link and keep their alignment");
    static constexpr bool Enabled = SlotPoolBuild::Enabled;
    static constexpr size_t SlotsPerBlock = 64;

    static void* Take() {
        Slot* slot = freeSlots;
        if (slot == nullptr) {
            slot = Refill();
        }
        freeSlots = slot->next;
        return slot;
    }

    static void Give(void* memory) {
        auto* slot = static_cast<Slot*>(memory);
        slot->next = freeSlots;
        freeSlots = slot;
    }

private:
    struct Slot {
        Slot* next;
    };

    static Slot* Refill() {
        auto* block = static_cast<unsigned char*>(::operator new(Size * SlotsPerBlock, std::align_val_t{Align}));
        Slot* head = nullptr;
        for (size_t i = SlotsPerBlock; i-- > 0;) {
            auto* slot = reinterpret_cast<Slot*>(block + i * Size);
            slot->next = head;
            head = slot;
        }
        return head;
    }

    static inline thread_local Slot* freeSlots = nullptr;
};

// For lists that mostly hold one element (most nodes have one collision box): a list with room
// for one takes a pooled slot, a longer one the global allocator.
template <class T>
struct SingleSlotAllocator {
    using value_type = T;
    using Pool = SlotPool<sizeof(T), alignof(T)>;

    SingleSlotAllocator() = default;
    template <class U>
    SingleSlotAllocator(const SingleSlotAllocator<U>&) {}

    T* allocate(size_t n) {
        if (Pool::Enabled && n == 1) {
            return static_cast<T*>(Pool::Take());
        }
        return std::allocator<T>().allocate(n);
    }
    void deallocate(T* memory, size_t n) {
        if (Pool::Enabled && n == 1) {
            Pool::Give(memory);
            return;
        }
        std::allocator<T>().deallocate(memory, n);
    }

    friend bool operator==(const SingleSlotAllocator&, const SingleSlotAllocator&) { return true; }
    friend bool operator!=(const SingleSlotAllocator&, const SingleSlotAllocator&) { return false; }
};
