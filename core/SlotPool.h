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
