#include "scene/ChildNameTable.h"

#include "scene/CPGameObject.h"

namespace {

// Grown past three quarters full: runs stay short.
bool Crowded(size_t entries, size_t slotCount) { return entries * 4 > slotCount * 3; }

}  // namespace

void ChildNameTable::Reserve(size_t n) {
    size_t slotCount = slots.empty() ? 4 : slots.size();
    while (Crowded(n, slotCount)) {
        slotCount *= 2;
    }
    if (slotCount > slots.size()) {
        Grow(slotCount);
    }
}

ChildNameTable::Entry* ChildNameTable::Lookup(const HashedName& name) {
    if (slots.empty()) {
        return nullptr;
    }
    const size_t mask = slots.size() - 1;
    for (size_t i = name.Hash & mask;; i = (i + 1) & mask) {
        Entry& entry = slots[i];
        if (!entry.Used) {
            return nullptr;
        }
        if (entry.Hash == name.Hash && entry.Name == name.Name) {
            return &entry;
        }
    }
}

ChildNameTable::Entry& ChildNameTable::Insert(const HashedName& name) {
    if (Entry* entry = Lookup(name)) {
        return *entry;
    }
    if (slots.empty() || Crowded(count + 1, slots.size())) {
        Grow(slots.empty() ? 4 : slots.size() * 2);
    }
    const size_t mask = slots.size() - 1;
    size_t i = name.Hash & mask;
    while (slots[i].Used) {
        i = (i + 1) & mask;
    }
    Entry& entry = slots[i];
    entry.Hash = name.Hash;
    entry.Name.assign(name.Name);
    entry.Node = nullptr;
    entry.Used = true;
    ++count;
    return entry;
}

void ChildNameTable::Grow(size_t slotCount) {
    std::vector<Entry> old(slotCount);
    old.swap(slots);
    const size_t mask = slotCount - 1;
    for (Entry& entry : old) {
        if (!entry.Used) {
            continue;
        }
        size_t i = entry.Hash & mask;
        while (slots[i].Used) {
            i = (i + 1) & mask;
        }
        Entry& to = slots[i];
        to.Hash = entry.Hash;
        to.Name.swap(entry.Name);
        to.Node = entry.Node;
        to.Used = true;
    }
}

ChildNameTable::Entry* ChildNameTable::FindNode(const CPGameObject* node) {
    for (Entry& entry : slots) {
        if (entry.Used && entry.Node == node) {
            return &entry;
        }
    }
    return nullptr;
}

void ChildNameTable::Point(Entry& entry, CPGameObject* node) {
    // As a counted pointer's assignment: the old node is released first, also when it is the
    // same node.
    if (entry.Node != nullptr) {
        entry.Node->Release();
    }
    entry.Node = node;
    if (node != nullptr) {
        node->AddRef();
    }
}

void ChildNameTable::Erase(Entry* entry) {
    if (entry->Node != nullptr) {
        entry->Node->Release();
    }
    // Each later entry of the run whose home slot does not lie after the hole (cyclically,
    // up to the entry itself) moves back into it, so every entry stays reachable from home.
    const size_t mask = slots.size() - 1;
    size_t hole = static_cast<size_t>(entry - slots.data());
    for (size_t j = (hole + 1) & mask; slots[j].Used; j = (j + 1) & mask) {
        const size_t home = slots[j].Hash & mask;
        const bool stays = hole <= j ? (hole < home && home <= j) : (hole < home || home <= j);
        if (stays) {
            continue;
        }
        Entry& to = slots[hole];
        to.Hash = slots[j].Hash;
        to.Name.swap(slots[j].Name);
        to.Node = slots[j].Node;
        hole = j;
    }
    slots[hole].Used = false;
    slots[hole].Node = nullptr;
    --count;
}

void ChildNameTable::Clear() {
    for (Entry& entry : slots) {
        if (entry.Used) {
            if (entry.Node != nullptr) {
                entry.Node->Release();
            }
            entry.Node = nullptr;
            entry.Used = false;
        }
    }
    count = 0;
}
